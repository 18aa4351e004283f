/*
 * Lets one progress monitor "tSpaces" run at a time: a country's monitor
 * starts only once the previous one has ended, so two monitors never report
 * at once, and the plugin is never destroyed under a running monitor.
 */
#ifndef MAPPLUGIN_C_SPACE_MONITOR_GATE_H
#define MAPPLUGIN_C_SPACE_MONITOR_GATE_H

#include <platform/kernel.h>

class C_SPACE_MONITOR_GATE {
  public:
    C_SPACE_MONITOR_GATE();
    ~C_SPACE_MONITOR_GATE();

    /* Waits without limit until no monitor runs, then marks one running: 0, or -1. */
    int Enter();
    /* Called by the monitor as its very last action (or when its spawn failed). */
    void Leave();
    /* Waits without limit until no monitor runs. */
    void WaitIdle();

  private:
    SEM_ID m_idle; /* full while no monitor runs; null when it could not be made */

    C_SPACE_MONITOR_GATE(const C_SPACE_MONITOR_GATE&) = delete;
    C_SPACE_MONITOR_GATE& operator=(const C_SPACE_MONITOR_GATE&) = delete;
};

#endif /* MAPPLUGIN_C_SPACE_MONITOR_GATE_H */
