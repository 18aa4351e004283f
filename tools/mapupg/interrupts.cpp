/*
 * Turns SIGINT and SIGTERM into requests handled on a thread of their own. takeInterrupts blocks
 * both signals and starts a detached thread that loops on sigwait. The first signal runs the
 * action that onInterrupt last stored, and a later one exits with status 130. The action is shared
 * under g_mutex, and the count under an atomic that interruptRequested reads.
 */
#include "interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace mapupg {

namespace {

std::mutex g_mutex;
std::function<void()> g_action;
std::atomic<int> g_interrupts{0};

// Finds the length by hand and calls write directly, so the message reaches standard error
// unbuffered without going through iostreams.
void say(const char* p_text) {
    size_t l_length = 0;
    while (p_text[l_length] != '\0') {
        l_length++;
    }
    ssize_t l_written = write(STDERR_FILENO, p_text, l_length);
    (void)l_written;
}

void takeSignals(sigset_t p_signals) {
    for (;;) {
        int l_signal = 0;
        if (sigwait(&p_signals, &l_signal) != 0) {
            continue;
        }
        // fetch_add returns the count before this signal, which is 0 only for the first one, so
        // only the second and later signals exit.
        if (g_interrupts.fetch_add(1) > 0) {
            say("\nmapupg: interrupted again: quitting at once; the card may hold a country half "
                "done (check it with mapupg verify)\n");
            _exit(130);
        }
        say("\nmapupg: interrupted: the run stops at its next safe point (again: quit at "
            "once)\n");
        std::lock_guard<std::mutex> l_lock(g_mutex);
        if (g_action) {
            g_action();
        }
    }
}

}  // namespace

void takeInterrupts() {
    sigset_t l_signals;
    sigemptyset(&l_signals);
    sigaddset(&l_signals, SIGINT);
    sigaddset(&l_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &l_signals, nullptr);
    std::thread(takeSignals, l_signals).detach();
}

void onInterrupt(std::function<void()> p_action) {
    std::lock_guard<std::mutex> l_lock(g_mutex);
    g_action = std::move(p_action);
}

bool interruptRequested() { return g_interrupts.load() > 0; }

}  // namespace mapupg
