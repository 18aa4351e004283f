/* One progress monitor at a time, on a binary semaphore. */
#include "C_SPACE_MONITOR_GATE.h"

// The semaphore starts full, so the first monitor's Enter passes at once.
C_SPACE_MONITOR_GATE::C_SPACE_MONITOR_GATE() : m_idle(semBCreate(SEM_Q_FIFO, SEM_FULL)) {}

C_SPACE_MONITOR_GATE::~C_SPACE_MONITOR_GATE() {
    if (m_idle != nullptr) {
        semDelete(m_idle);
    }
}

int C_SPACE_MONITOR_GATE::Enter() {
    // Without a semaphore, Enter admits every caller and reports success.
    if (m_idle == nullptr) {
        return 0;
    }
    return semTake(m_idle, WAIT_FOREVER) == OK ? 0 : -1;
}

void C_SPACE_MONITOR_GATE::Leave() {
    if (m_idle != nullptr) {
        semGive(m_idle);
    }
}

// Takes and gives back at once, so no monitor is left marked running.
void C_SPACE_MONITOR_GATE::WaitIdle() {
    if (Enter() == 0) {
        Leave();
    }
}
