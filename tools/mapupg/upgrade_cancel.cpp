/*
 * Hands a person's cancel to the module session only once a step is running, a cancel was
 * requested and a progress report was seen. Each entry point sets its flag under the mutex and
 * then tries sendIfDue, so request and progress may come in either order and from any thread.
 * waitUntilSent wakes either when the cancel is sent or when the step ends.
 */
#include "upgrade_cancel.h"

#include <chrono>

#include <host/simulation.h>

namespace mapupg {

void UpgradeCancel::stepStarting(harness::ModuleSession& p_session) {
    std::lock_guard<std::mutex> l_lock(m_mutex);
    m_session = &p_session;
    // The count of upgrade results before the step lets sendIfDue notice that the step has already
    // reported its result, and drop the cancel.
    m_results_before = host::countOf(host::Op::ResultOfUpgrade);
    m_progress_seen = false;
}

void UpgradeCancel::progressSeen() {
    std::lock_guard<std::mutex> l_lock(m_mutex);
    m_progress_seen = true;
    sendIfDue();
}

void UpgradeCancel::request() {
    std::lock_guard<std::mutex> l_lock(m_mutex);
    m_requested = true;
    sendIfDue();
}

void UpgradeCancel::stepEnded() {
    std::lock_guard<std::mutex> l_lock(m_mutex);
    m_session = nullptr;
    m_sent_changed.notify_all();
}

bool UpgradeCancel::sent() const {
    std::lock_guard<std::mutex> l_lock(m_mutex);
    return m_sent;
}

bool UpgradeCancel::waitUntilSent(long p_timeout_ms) {
    std::unique_lock<std::mutex> l_lock(m_mutex);
    return m_sent_changed.wait_for(l_lock, std::chrono::milliseconds(p_timeout_ms), [this] {
        // The wait also ends when the session is cleared; only a cancel actually sent returns
        // true.
        return m_sent || m_session == nullptr;
    }) && m_sent;
}

void UpgradeCancel::sendIfDue() {
    if (m_session == nullptr || !m_requested || !m_progress_seen || m_sent ||
        host::countOf(host::Op::ResultOfUpgrade) != m_results_before) {
        return;
    }
    m_session->cancelCurrentAction();
    m_sent = true;
    m_sent_changed.notify_all();
}

}  // namespace mapupg
