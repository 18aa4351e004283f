// Power cuts on a card with a write cache: names survive, unsynced bytes do not.
#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/sim.h>

#include <gtest/gtest.h>

#include "platform_unit.h"

#include <errno.h>
#include <fcntl.h>

#include <filesystem>
#include <string>

namespace fsys = std::filesystem;

namespace {

class PowerCut : public PlatformUnitTest {
  protected:
    PowerCut() : PlatformUnitTest({"unit_faults", /*cardCachesWrites=*/true}) {}
    void SetUp() override {
        PlatformUnitTest::SetUp();
        put("bd0/NEW.DAT", "new shared file");
        put("sdhc/OLD.DAT", "old bytes");
        put("sdhc/KEEP.DAT", "untouched");
    }

    // Writes text as the extractor does, through a stream of the unit.
    void write(const char* path, const std::string& text) {
        FILE* f = fsFopen(path, "wb");
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
        EXPECT_EQ(fclose(f), 0);
    }
    void cutAndRestart() {
        ASSERT_TRUE(platform::cutPower("/sdhc:0"));
        ASSERT_TRUE(platform::setDevicePresent("/sdhc:0", true));
    }
};

TEST_F(PowerCut, UnsyncedBytesAreLostAndNamesKept) {
    write("/sdhc:0/OLD.DAT", "rewritten");
    write("/sdhc:0/CREATED.DAT", "never synced");
    write("/sdhc:0/SYNCED.DAT", "synced alone");
    ASSERT_EQ(fsSync("/sdhc:0/SYNCED.DAT"), 0);
    write("/sdhc:0/LATER.DAT", "first");
    ASSERT_EQ(fsSync("/sdhc:0/LATER.DAT"), 0);
    write("/sdhc:0/LATER.DAT", "second, lost");
    ASSERT_EQ(copy_blk("/bd0/NEW.DAT", "/sdhc:0/KEEP.DAT"), 0);
    ASSERT_EQ(fsMkdir("/sdhc:0/DIR", 0), 0);
    ASSERT_EQ(fsRename("/sdhc:0/SYNCED.DAT", "/sdhc:0/DIR/MOVED.DAT"), 0);
    cutAndRestart();
    EXPECT_EQ(get("sdhc/OLD.DAT"), "old bytes");
    EXPECT_TRUE(fsys::exists(root / "sdhc/CREATED.DAT"));
    EXPECT_EQ(get("sdhc/CREATED.DAT"), "");
    EXPECT_EQ(get("sdhc/DIR/MOVED.DAT"), "synced alone");
    EXPECT_FALSE(fsys::exists(root / "sdhc/SYNCED.DAT"));
    EXPECT_EQ(get("sdhc/LATER.DAT"), "first");
    EXPECT_EQ(get("sdhc/KEEP.DAT"), "untouched");
}

TEST_F(PowerCut, VolumeSyncMakesEverythingDurable) {
    write("/sdhc:0/OLD.DAT", "rewritten");
    write("/sdhc:0/CREATED.DAT", "created");
    ASSERT_EQ(copy_blk("/bd0/NEW.DAT", "/sdhc:0/COPY.DAT"), 0);
    ASSERT_EQ(fsSync("/sdhc:0/"), 0);
    write("/sdhc:0/CREATED.DAT", "after the sync");
    cutAndRestart();
    EXPECT_EQ(get("sdhc/OLD.DAT"), "rewritten");
    EXPECT_EQ(get("sdhc/COPY.DAT"), "new shared file");
    EXPECT_EQ(get("sdhc/CREATED.DAT"), "created");
}

// The order that keeps a country whole: its files synced before the rename
// that puts its folder in place. Without the sync a cut leaves the country
// under its own name with empty files.
TEST_F(PowerCut, SyncBeforeRenameDecidesWhetherAFolderIsWhole) {
    for (bool syncFirst : {false, true}) {
        SCOPED_TRACE(syncFirst ? "synced before the rename" : "renamed unsynced");
        fsys::remove_all(root / "sdhc/MAPPE");
        ASSERT_EQ(fsMkdir("/sdhc:0/MAPPE", 0), 0);
        ASSERT_EQ(fsMkdir("/sdhc:0/MAPPE/TEMP_ITA", 0), 0);
        write("/sdhc:0/MAPPE/TEMP_ITA/ROADS.DAT", std::string(100000, 'r'));
        if (syncFirst) {
            ASSERT_EQ(fsSync("/sdhc:0/"), 0);
        }
        ASSERT_EQ(fsRename("/sdhc:0/MAPPE/TEMP_ITA", "/sdhc:0/MAPPE/ITA"), 0);
        cutAndRestart();
        EXPECT_FALSE(fsys::exists(root / "sdhc/MAPPE/TEMP_ITA"));
        EXPECT_EQ(fsys::file_size(root / "sdhc/MAPPE/ITA/ROADS.DAT"), syncFirst ? 100000u : 0u);
    }
}

// Cut from a fault point, in the writing task: the write in progress and
// every later access fail, and the card's figures follow what was kept.
TEST_F(PowerCut, CutAtTheNthWriteStopsTheWriter) {
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 1 << 20));
    int64_t before = platform::freeBytes("/sdhc:0/");
    platform::armFault(platform::FaultOp::Write, "/sdhc:0/BIG", 3,
                       [](const std::string&) { platform::cutPower("/sdhc:0"); });
    int fd = fsOpen("/sdhc:0/BIG.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0);
    ASSERT_GE(fd, 0);
    std::string block(64 * 1024, 'b');
    EXPECT_EQ(fsWrite(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    EXPECT_EQ(fsWrite(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    errno = 0;
    EXPECT_EQ(fsWrite(fd, block.data(), block.size()), -1);
    EXPECT_EQ(errno, ENODEV);
    fsClose(fd);
    EXPECT_EQ(fsMkdir("/sdhc:0/AFTER", 0), -1);
    ASSERT_TRUE(platform::setDevicePresent("/sdhc:0", true));
    EXPECT_EQ(fsys::file_size(root / "sdhc/BIG.DAT"), 0u);
    EXPECT_EQ(platform::freeBytes("/sdhc:0/"), before);
}

// Without a cache, or once it is turned off, a cut only pulls the card out;
// a remapped card starts with an empty journal.
TEST_F(PowerCut, WithoutCacheEverythingIsDurable) {
    write("/sdhc:0/OLD.DAT", "rewritten");
    ASSERT_TRUE(platform::setDeviceWriteCache("/sdhc:0", false));
    write("/sdhc:0/CREATED.DAT", "created");
    cutAndRestart();
    EXPECT_EQ(get("sdhc/OLD.DAT"), "rewritten");
    EXPECT_EQ(get("sdhc/CREATED.DAT"), "created");

    ASSERT_TRUE(platform::setDeviceWriteCache("/sdhc:0", true));
    write("/sdhc:0/OLD.DAT", "lost with the old mapping");
    platform::DeviceOptions card;
    card.fat = true;
    card.writeCache = true;
    ASSERT_TRUE(platform::addDevice("/sdhc:0", root / "sdhc", card));
    cutAndRestart();
    EXPECT_EQ(get("sdhc/OLD.DAT"), "lost with the old mapping");
    EXPECT_FALSE(platform::cutPower("/nodev"));
}

}  // namespace
