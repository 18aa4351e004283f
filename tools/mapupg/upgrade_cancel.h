/*
 * A person's cancel handed to the plugin during the upgrade step, through
 * the module session as the manager does it. The plugin records a cancel as
 * such only while its upgrade task runs; before that (or after its result)
 * it reports an abort at once beside the step's own result. So the cancel
 * waits for the step's first progress report and is dropped once the step
 * has reported its result.
 */
#ifndef MAPUPG_UPGRADE_CANCEL_H
#define MAPUPG_UPGRADE_CANCEL_H

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

namespace mapupg {

class UpgradeCancel {
  public:
    /* The upgrade step is about to be launched on p_session. */
    void stepStarting(harness::ModuleSession& p_session);
    /* A progress report of the step was seen. */
    void progressSeen();
    /* The person asked to cancel (any thread). */
    void request();
    void stepEnded();

    bool sent() const;
    /* Waits, at most p_timeout_ms, for the cancel to reach the plugin. */
    bool waitUntilSent(long p_timeout_ms);

  private:
    void sendIfDue();

    mutable std::mutex m_mutex;
    std::condition_variable m_sent_changed;
    harness::ModuleSession* m_session = nullptr;
    size_t m_results_before = 0;
    bool m_progress_seen = false;
    bool m_requested = false;
    bool m_sent = false;
};

}  // namespace mapupg

#endif  // MAPUPG_UPGRADE_CANCEL_H
