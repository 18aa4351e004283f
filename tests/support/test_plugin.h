/*
 * The test programs' concrete plugin: fixed answers that differ from the
 * module's defaults, and step bodies that record themselves and may block or
 * pull the medium out, so that the base class's services and step tasks can
 * be driven without the map plugin.
 */
#ifndef TESTS_SUPPORT_TEST_PLUGIN_H
#define TESTS_SUPPORT_TEST_PLUGIN_H

#include <atomic>
#include <string>

#include <C_UPG_PLUGIN_Interface.h>
#include <harness/simulated_unit.h>
#include <platform/kernel.h>
#include <platform/sim.h>

namespace test_plugin {

enum class Step { Compatibility, Media, Upgrade, EndOfUpgrade };

class TestPlugin : public C_UPG_PLUGIN_Interface {
  public:
    /* Not initialised: the test calls Init() itself. */
    TestPlugin()
        : m_started(semBCreate(SEM_Q_FIFO, SEM_EMPTY)), m_gate(semBCreate(SEM_Q_FIFO, SEM_EMPTY)) {}
    explicit TestPlugin(const CMMString& p_root) : TestPlugin() { Init(p_root); }
    ~TestPlugin() override {
        semDelete(m_started);
        semDelete(m_gate);
    }

    int GetVersionOfInterface() override { return 6; }
    int GetVersionOfPlugin() override { return 100; }
    int GetNumberOfInfos() override { return 0; }
    void GetSubVersionOfPlugin(CMMString& p_out) override { p_out = m_plugin_sub_version; }
    void GetOldVersionOfData(CMMString&) override {}
    void GetVersionOfData(CMMString&) override {}
    void GetIdentifier(CMMString&) override {}
    void CheckCompatibilityTask() override { Body(Step::Compatibility); }
    void CheckMediaTask() override { Body(Step::Media); }
    void UpgradeTask() override { Body(Step::Upgrade); }
    void EndOfUpgradeTask() override { Body(Step::EndOfUpgrade); }
    void SetIndexOfInfos(int) override {}
    void ResetElementsToUpgrade() override {}
    long long GetOldSizeOfData() override { return 0; }
    long long GetSizeOfData() override { return 0; }
    int ShowStatus() override { return 0; }
    int CancelCurrentAction() override { return -1; }
    int EndOfExternalTreatment() override { return 0; }
    int GetUpgradeName(CMMString&) override { return 0; }
    int GetUpgradeType() override { return 0; }
    void PushElements(const std::string&, const long long&, const std::string&) override {}

    /* Steps started so far. */
    int Runs() const { return m_runs.load(); }
    int LastTask() const { return m_last_task.load(); }
    /* Waits until a step body has started. */
    bool WaitStarted() { return semTake(m_started, 500000) == OK; }
    /* Lets a blocked step body end. */
    void Release() { semGive(m_gate); }

    std::atomic<bool> m_block{false};
    std::atomic<bool> m_pull_medium{false};

  private:
    void Body(Step) {
        m_last_task = taskIdSelf();
        m_runs++;
        semGive(m_started);
        if (m_pull_medium) {
            platform::setDevicePresent(harness::k_medium_device, false);
        }
        if (m_block) {
            semTake(m_gate, WAIT_FOREVER);
        }
    }

    SEM_ID m_started;
    SEM_ID m_gate;
    std::atomic<int> m_runs{0};
    std::atomic<int> m_last_task{0};
};

}  // namespace test_plugin

#endif /* TESTS_SUPPORT_TEST_PLUGIN_H */
