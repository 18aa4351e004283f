/*
 * Ctrl-C and SIGTERM as requests, not deaths: the first one is handed to
 * whatever the run registered (during the upgrade step, the plugin's own
 * cancel), a second one ends the process at once. The signals are taken by a
 * thread of their own with sigwait, so what a request does runs outside any
 * signal handler.
 */
#ifndef MAPUPG_INTERRUPTS_H
#define MAPUPG_INTERRUPTS_H

#include <functional>

namespace mapupg {

/* Blocks SIGINT and SIGTERM in this thread, and so in every thread started after, and starts
   the thread that takes them. Called first in main, before any other thread exists. */
void takeInterrupts();

/* Runs on the first interrupt (from the signal thread); replaced by each call, none when
   empty. An interrupt that came before the call is not replayed: see interruptRequested. */
void onInterrupt(std::function<void()> p_action);

/* An interrupt came. */
bool interruptRequested();

}  // namespace mapupg

#endif  // MAPUPG_INTERRUPTS_H
