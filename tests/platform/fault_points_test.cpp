// Fault points: an action at the nth call of a file operation, in the calling task.
#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/sim.h>

#include <gtest/gtest.h>

#include "platform_unit.h"

#include <errno.h>
#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fsys = std::filesystem;

namespace {

class FaultPoints : public PlatformUnitTest {
  protected:
    FaultPoints() : PlatformUnitTest({"unit_faults"}) {}
    void SetUp() override {
        PlatformUnitTest::SetUp();
        put("bd0/SRC.DAT", "source");
    }

    // Writes count blocks of text into a new file of the card; the result of each write.
    std::vector<ssize_t> writeBlocks(const char* path, int count, const std::string& block) {
        std::vector<ssize_t> results;
        int fd = fsOpen(path, O_WRONLY | O_CREAT | O_TRUNC, 0);
        EXPECT_GE(fd, 0);
        for (int i = 0; i < count; ++i) results.push_back(fsWrite(fd, block.data(), block.size()));
        fsClose(fd);
        return results;
    }
};

// Every operation fires at its own nth call on the card, with the path of that
// call, and the call goes on.
TEST_F(FaultPoints, EachOperationFiresOnceAtItsNthCall) {
    struct Case {
        const char* name;
        platform::FaultOp op;
        std::function<int(int)> call;  // the ith call (from 1), its result
        const char* firedPath;         // path handed to the action at the 2nd call
    };
    auto name = [](const char* stem, int i) { return std::string(stem) + std::to_string(i); };
    const std::vector<Case> cases = {
        {"create", platform::FaultOp::Create,
         [&](int i) {
             FILE* f = fsFopen(name("/sdhc:0/C", i).c_str(), "w");
             return f != nullptr && fclose(f) == 0 ? 0 : -1;
         },
         "/sdhc:0/C2"},
        {"mkdir", platform::FaultOp::MakeDir,
         [&](int i) { return fsMkdir(name("/sdhc:0/D", i).c_str(), 0); }, "/sdhc:0/D2"},
        {"rename", platform::FaultOp::Rename,
         [&](int i) {
             return fsRename(name("/sdhc:0/C", i).c_str(), name("/sdhc:0/R", i).c_str());
         },
         "/sdhc:0/C2"},
        {"copy", platform::FaultOp::Copy,
         [&](int i) { return copy_blk("/bd0/SRC.DAT", name("/sdhc:0/K", i).c_str()); },
         "/sdhc:0/K2"},
        {"read", platform::FaultOp::Read,
         [&](int i) {
             int fd = fsOpen(name("/sdhc:0/K", i).c_str(), O_RDONLY, 0);
             char byte;
             int result = fd >= 0 && fsRead(fd, &byte, 1) == 1 ? 0 : -1;
             if (fd >= 0) fsClose(fd);
             return result;
         },
         "/sdhc:0/K2"},
        {"remove", platform::FaultOp::Remove,
         [&](int i) { return rm(name("/sdhc:0/K", i).c_str()); }, "/sdhc:0/K2"},
        {"delete", platform::FaultOp::Delete,
         [&](int i) { return xdelete(name("/sdhc:0/D", i).c_str()); }, "/sdhc:0/D2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fired;
        int id = platform::armFault(c.op, "/sdhc:0/", 2,
                                    [&](const std::string& p_path) { fired.push_back(p_path); });
        // A call on the medium is no call on the card.
        if (c.op == platform::FaultOp::Copy) {
            EXPECT_EQ(copy_blk("/bd0/SRC.DAT", "/bd0/X"), 0);
        }
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(c.call(i), 0) << i;
        EXPECT_EQ(fired, std::vector<std::string>{c.firedPath});
        EXPECT_EQ(platform::faultCalls(id), 3u);
        platform::clearFaults();
    }
}

// The action runs before the call acts: a card pulled out there fails that very call.
TEST_F(FaultPoints, CardPulledOutAtTheNthWriteFailsThatWrite) {
    platform::armFault(platform::FaultOp::Write, "/SDHC:0//temp_", 3,
                       [](const std::string&) { platform::setDevicePresent("/sdhc:0", false); });
    ASSERT_EQ(fsMkdir("/sdhc:0/TEMP_1", 0), 0);
    std::vector<ssize_t> results = writeBlocks("/sdhc:0/TEMP_1/F.DAT", 4, "block");
    EXPECT_EQ(results, (std::vector<ssize_t>{5, 5, -1, -1}));
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(get("sdhc/TEMP_1/F.DAT"), "blockblock");
}

TEST_F(FaultPoints, CardFilledAtTheNthCopyRefusesThatCopy) {
    platform::armFault(platform::FaultOp::Copy, "/sdhc:0", 2, [](const std::string&) {
        platform::setDeviceCapacity("/sdhc:0", 6);  // just what the first copy holds
    });
    EXPECT_EQ(copy_blk("/bd0/SRC.DAT", "/sdhc:0/A"), 0);
    errno = 0;
    EXPECT_EQ(copy_blk("/bd0/SRC.DAT", "/sdhc:0/B"), -1);
    EXPECT_EQ(errno, ENOSPC);
}

// Writes are matched by the path their descriptor was opened with, streams
// included; a descriptor opened before any point was armed only by its device.
TEST_F(FaultPoints, WritesAreMatchedByTheirFilesPath) {
    int early = fsOpen("/sdhc:0/EARLY.DAT", O_WRONLY | O_CREAT, 0);
    ASSERT_GE(early, 0);
    int byPath = platform::armFault(platform::FaultOp::Write, "/sdhc:0/MAPPE/", 0, nullptr);
    int byDevice = platform::armFault(platform::FaultOp::Write, "/sdhc:0", 0, nullptr);
    int everything = platform::armFault(platform::FaultOp::Write, "", 0, nullptr);
    ASSERT_EQ(fsMkdir("/sdhc:0/MAPPE", 0), 0);
    FILE* stream = fsFopen("/sdhc:0/mappe/S.DAT", "wb");
    ASSERT_NE(stream, nullptr);
    std::string big(100 * 1024, 'x');  // more than one stream buffer
    EXPECT_EQ(fwrite(big.data(), 1, big.size(), stream), big.size());
    EXPECT_EQ(fclose(stream), 0);
    uint64_t streamWrites = platform::faultCalls(byPath);
    EXPECT_GE(streamWrites, 2u);
    EXPECT_EQ(fsWrite(early, "e", 1), 1);
    fsClose(early);
    EXPECT_EQ(writeBlocks("/bd0/M.DAT", 1, "m"), std::vector<ssize_t>{1});
    EXPECT_EQ(platform::faultCalls(byPath), streamWrites);
    EXPECT_EQ(platform::faultCalls(byDevice), streamWrites + 1);
    EXPECT_EQ(platform::faultCalls(everything), streamWrites + 2);
}

// Points live across a remapping of the devices (a unit mapped after arming)
// until cleared; an action may itself arm the next point.
TEST_F(FaultPoints, PointsOutliveRemappingUntilCleared) {
    int later = 0;
    int first =
        platform::armFault(platform::FaultOp::MakeDir, "/sdhc:0", 1, [&](const std::string&) {
            later = platform::armFault(platform::FaultOp::MakeDir, "/sdhc:0", 1, nullptr);
        });
    platform::removeAllDevices();
    platform::DeviceOptions fat;
    fat.fat = true;
    ASSERT_TRUE(platform::addDevice("/sdhc:0", root / "sdhc", fat));
    EXPECT_EQ(fsMkdir("/sdhc:0/A", 0), 0);
    EXPECT_EQ(fsMkdir("/sdhc:0/B", 0), 0);
    EXPECT_EQ(platform::faultCalls(first), 2u);
    EXPECT_EQ(platform::faultCalls(later), 1u);
    platform::clearFaults();
    EXPECT_EQ(fsMkdir("/sdhc:0/C", 0), 0);
    EXPECT_EQ(platform::faultCalls(first), 0u);
}

}  // namespace
