// fsSync: a file or a whole volume written through to its device.
#include <platform/fileio.h>
#include <platform/sim.h>

#include <gtest/gtest.h>

#include "platform_unit.h"

#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fsys = std::filesystem;

namespace {

// Every test starts with one file on the sdhc volume and a hook that records each path fsSync
// hands down for syncing.
class FileSync : public PlatformUnitTest {
  protected:
    FileSync() : PlatformUnitTest({"unit_sync"}) {}
    void SetUp() override {
        PlatformUnitTest::SetUp();
        // Tests reach this file as /sdhc:0/a.dat, so the lookup must not depend on letter case.
        put("sdhc/A.DAT", "data");
        platform::setSyncHook([this](const std::string& p_path) { synced.push_back(p_path); });
    }
    void TearDown() override {
        // Cleared before the base teardown, so nothing calls the lambda after this fixture and its
        // synced vector are gone.
        platform::setSyncHook(nullptr);
        PlatformUnitTest::TearDown();
    }

    std::vector<std::string> synced;
};

TEST_F(FileSync, FilesAndVolumesAreSynced) {
    EXPECT_EQ(fsSync("/sdhc:0/a.dat"), 0);
    EXPECT_EQ(fsSync("/sdhc:0/"), 0);
    /* A read-only volume has nothing to refuse: a sync writes no new data. */
    ASSERT_TRUE(platform::setDeviceReadOnly("/sdhc:0", true));
    EXPECT_EQ(fsSync("/sdhc:0/"), 0);
    // One entry per successful call, with the path exactly as given, trailing slash included.
    EXPECT_EQ(synced, std::vector<std::string>({"/sdhc:0/a.dat", "/sdhc:0/", "/sdhc:0/"}));
}

TEST_F(FileSync, FailuresSetErrnoAndReachNoHook) {
    struct Case {
        const char* path;
        int error;
    };
    for (Case c :
         {Case{nullptr, EINVAL}, Case{"/sdhc:0/MISSING", ENOENT}, Case{"/nodev/x", ENOENT}}) {
        // Cleared first, so an errno left over from earlier cannot make the check pass.
        errno = 0;
        EXPECT_EQ(fsSync(c.path), -1) << (c.path ? c.path : "null");
        EXPECT_EQ(errno, c.error) << (c.path ? c.path : "null");
    }
    ASSERT_TRUE(platform::setDevicePresent("/sdhc:0", false));
    errno = 0;
    // A device marked absent fails with ENODEV, not ENOENT.
    EXPECT_EQ(fsSync("/sdhc:0/"), -1);
    EXPECT_EQ(errno, ENODEV);
    // None of the failing calls, whatever their error, reached the hook.
    EXPECT_TRUE(synced.empty());
}

}  // namespace
