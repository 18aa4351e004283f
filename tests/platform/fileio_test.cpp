/*
 * Tests the simulated unit file system. Unit paths such as /bd0, /sdhc:0 and /SYSTEM map onto
 * folders below a host root, and fs* calls, stdio streams and file commands (cp, copy_blk, mv, rm,
 * xdelete, attrib) act on those folders. Each test lays out host files with put, acts through the
 * unit API, and checks the host side with get, has or std::filesystem. Per-device state that tests
 * switch (presence, read-only, capacity, block size) takes effect at once, even on descriptors and
 * streams already open. FAT volumes match names in any case, keep a new name's case and refuse
 * reserved characters; the other volumes behave like the host.
 */
#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/iosys.h>
#include <platform/kernel.h>
#include <platform/sim.h>
#include <platform/symtab.h>

#include <gtest/gtest.h>

#include "platform_unit.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fsys = std::filesystem;

namespace {

// A small unit: the medium and the card are FAT volumes, the system ones are not.
class Unit : public PlatformUnitTest {
  protected:
    // The system-devices flag adds /SYSTEM and /SYSTEM_TMP_DATA, which the path and device-list
    // tests expect.
    Unit() : PlatformUnitTest({"unit_fs", /*cardCachesWrites=*/false, /*systemDevices=*/true}) {}
};

// When two devices share a prefix, the longer name wins: /SYSTEM_TMP_DATA is chosen over /SYSTEM.
TEST_F(Unit, PathsResolveOnTheLongestDevice) {
    struct Case {
        const char* unit;
        std::string host;
    };
    // Repeated and trailing slashes collapse. "/SYSTEMX" shows a device name must match a whole
    // path component, and a path without a leading slash names no device.
    const Case cases[] = {
        {"/SYSTEM_TMP_DATA/spy/UPG/log.txt", "tmpdata/spy/UPG/log.txt"},
        {"/SYSTEM/Data_base/media.inf", "system/Data_base/media.inf"},
        {"//bd0///DATA//MAPPE/", "bd0/DATA/MAPPE"},
        {"/sdhc:0", "sdhc"},
        {"/SYSTEMX/a", ""},
        {"/nowhere/a", ""},
        {"bd0/a", ""},
    };
    for (const Case& c : cases) {
        // An empty host entry means no device matches, and hostPath then returns "".
        std::string expected = c.host.empty() ? "" : (root / c.host).string();
        EXPECT_EQ(expected, platform::hostPath(c.unit)) << c.unit;
    }
    errno = 0;
    // An unknown device fails the open with ENOENT.
    EXPECT_EQ(-1, fsOpen("/nowhere/a", O_RDONLY, 0));
    EXPECT_EQ(ENOENT, errno);
    // A path never climbs out of its device.
    put("secret", "x");
    // "/bd0/../secret" would reach the host root, where "secret" really exists. The open fails
    // anyway, because ".." cannot leave the device.
    EXPECT_EQ(-1, fsOpen("/bd0/../secret", O_RDONLY, 0));
}

TEST_F(Unit, FatVolumesFindNamesInAnyCaseAndNewNamesKeepTheirCase) {
    put("bd0/DATA/MAPPE/DESCRI.DAT", "descriptor");
    put("system/Data_base/media.inf", "VER=6");
    // bd0 is FAT, so this lowercase path finds DESCRI.DAT under DATA/MAPPE.
    FILE* f = fsFopen("/bd0/data/Mappe/descri.dat", "r");
    ASSERT_NE(nullptr, f);
    char line[32] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof line, f));
    EXPECT_STREQ("descriptor", line);
    fclose(f);
    errno = 0;
    // /SYSTEM is not FAT, so the wrong case is ENOENT there while the exact case opens.
    EXPECT_EQ(nullptr, fsFopen("/SYSTEM/data_base/MEDIA.INF", "r"));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_NE(nullptr, f = fsFopen("/SYSTEM/Data_base/media.inf", "r"));
    fclose(f);

    // New names keep the case given, while the existing folders in the path keep their stored
    // names (DATA/MAPPE).
    ASSERT_NE(nullptr, f = fsFopen("/bd0/data/mappe/NewFile.Txt", "w"));
    fclose(f);
    EXPECT_TRUE(has("bd0/DATA/MAPPE/NewFile.Txt"));
    EXPECT_EQ(0, fsMkdir("/sdhc:0/MAPPE", 0));
    // "mappe" resolves to the MAPPE just made, so TEMP_001 lands inside it.
    EXPECT_EQ(0, fsMkdir("/sdhc:0/mappe/TEMP_001", 0));
    EXPECT_TRUE(fsys::is_directory(root / "sdhc/MAPPE/TEMP_001"));
}

TEST_F(Unit, StreamsAndDescriptorsReadWriteSeekAndReportTheBlockSize) {
    // The block size set here is reported by fstat, stat and statfs, and even by the device opened
    // on its own.
    ASSERT_TRUE(platform::setDeviceBlockSize("/sdhc:0", 32768));
    FILE* f = fsFopen("/sdhc:0/data.bin", "wb+");
    ASSERT_NE(nullptr, f);
    std::string block(512, 'a');
    for (int i = 0; i < 100; ++i) ASSERT_EQ(1u, fwrite(block.data(), block.size(), 1, f));
    ASSERT_EQ(0, fseek(f, 0, SEEK_END));
    // 100 writes of 512 bytes give 51200.
    EXPECT_EQ(51200, ftell(f));
    ASSERT_EQ(0, fseek(f, 10, SEEK_SET));
    char c = 0;
    EXPECT_EQ(1u, fread(&c, 1, 1, f));
    EXPECT_EQ('a', c);
    ASSERT_EQ(0, fclose(f));
    EXPECT_EQ(51200u, fsys::file_size(root / "sdhc/data.bin"));

    int fd = fsOpen("/sdhc:0/data.bin", O_RDWR, 0);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(0, fsFstat(fd, &st));
    EXPECT_EQ(32768, st.st_blksize);
    EXPECT_EQ(51200, st.st_size);
    // 51200 - 10 = 51190. Writing "xyz" there stays inside the file, so its size stays 51200.
    EXPECT_EQ(51190, fsLseek(fd, -10, SEEK_END));
    EXPECT_EQ(3, fsWrite(fd, "xyz", 3));
    EXPECT_EQ(0, fsClose(fd));
    ASSERT_EQ(0, fsStat("/sdhc:0/DATA.BIN", &st));
    EXPECT_EQ(32768, st.st_blksize);
    struct unit_statfs sf;
    ASSERT_EQ(0, fsStatfs("/sdhc:0/", &sf));
    EXPECT_EQ(32768, sf.f_bsize);
    // The device itself opens read-only and gives its block size.
    fd = fsOpen("/sdhc:0", O_RDONLY, 0644);
    // Opening the bare device name gives a descriptor whose fstat carries the volume's block size.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, fsFstat(fd, &st));
    EXPECT_EQ(32768, st.st_blksize);
    EXPECT_EQ(0, fsClose(fd));

    // Appends go to the end.
    ASSERT_NE(nullptr, f = fsFopen("/sdhc:0/data.bin", "a"));
    fputs("END", f);
    fclose(f);
    // The append lands after the original 51200 bytes, so only "END" follows them.
    EXPECT_EQ("END", get("sdhc/data.bin").substr(51200));
}

// xdelete takes a wildcard in the last component and removes matching folders with everything in
// them.
TEST_F(Unit, XdeleteRemovesExactlyWhatMatches) {
    for (const char* p :
         {"sdhc/MAPPE/TEMP_001/a.bin", "sdhc/MAPPE/TEMP_001/sub/b.bin", "sdhc/MAPPE/TEMP_002",
          "sdhc/MAPPE/temp_003/c", "sdhc/MAPPE/001/keep", "sdhc/MAPPE/TMP_004", "sdhc/MAPPE/A1.txt",
          "sdhc/MAPPE/A12.txt", "system/F1", "system/f2"})
        put(p, "data");
    // TEMP_001 (with its sub folder), TEMP_002 and temp_003 match, the last through FAT's case
    // folding. 001 and TMP_004 do not match.
    EXPECT_EQ(0, xdelete("/sdhc:0/MAPPE/TEMP_*"));
    EXPECT_FALSE(has("sdhc/MAPPE/TEMP_001"));
    EXPECT_FALSE(has("sdhc/MAPPE/TEMP_002"));
    EXPECT_FALSE(has("sdhc/MAPPE/temp_003"));
    EXPECT_TRUE(has("sdhc/MAPPE/001/keep"));
    EXPECT_TRUE(has("sdhc/MAPPE/TMP_004"));
    // "?" stands for exactly one character, so A1.txt goes and A12.txt stays.
    EXPECT_EQ(0, xdelete("/sdhc:0/mappe/a?.TXT"));
    EXPECT_FALSE(has("sdhc/MAPPE/A1.txt"));
    EXPECT_TRUE(has("sdhc/MAPPE/A12.txt"));
    // Case counts on a volume that is not FAT.
    EXPECT_EQ(0, xdelete("/SYSTEM/f*"));
    // On the non-FAT /SYSTEM, "f*" removes f2 and leaves F1.
    EXPECT_TRUE(has("system/F1"));
    EXPECT_FALSE(has("system/f2"));
    // Nothing matching: fine for a wildcard, ENOENT for a plain name.
    EXPECT_EQ(0, xdelete("/sdhc:0/MAPPE/ZZ*"));
    // Reset before the call, so the ENOENT seen below can only come from this plain name that does
    // not exist.
    errno = 0;
    EXPECT_EQ(-1, xdelete("/sdhc:0/MAPPE/ZZ"));
    EXPECT_EQ(ENOENT, errno);
    // A plain folder name removes the folder and its contents.
    EXPECT_EQ(0, xdelete("/sdhc:0/MAPPE/001"));
    EXPECT_FALSE(has("sdhc/MAPPE/001"));
    // The volume itself stays.
    EXPECT_EQ(-1, xdelete("/sdhc:0/"));
    // Asking to delete the volume root fails, and the host folder of the device remains.
    EXPECT_TRUE(has("sdhc"));
}

TEST_F(Unit, ReadOnlyVolumeRefusesEveryChange) {
    put("sdhc/MAPPE/001/file", "old");
    put("bd0/src", "new");
    // Set with a trailing slash and cleared without one; both spellings address the same volume.
    ASSERT_EQ(0, dosFsVolumeReadOnlySet("/sdhc:0/", 1));
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
    // Each way of changing the card, from opens for writing to attribute changes, must fail with
    // EROFS.
    const std::vector<std::pair<const char*, std::function<int()>>> writes = {
        {"fopen w", [] { return fsFopen("/sdhc:0/new", "w") ? 0 : -1; }},
        {"fopen r+", [] { return fsFopen("/sdhc:0/MAPPE/001/file", "r+") ? 0 : -1; }},
        {"creat", [] { return fsCreat("/sdhc:0/new", 0); }},
        {"mkdir", [] { return fsMkdir("/sdhc:0/dir", 0); }},
        {"rename", [] { return fsRename("/sdhc:0/MAPPE/001", "/sdhc:0/MAPPE/002"); }},
        {"unlink", [] { return fsUnlink("/sdhc:0/MAPPE/001/file"); }},
        {"rmdir", [] { return fsRmdir("/sdhc:0/MAPPE/001"); }},
        {"xdelete", [] { return xdelete("/sdhc:0/MAPPE"); }},
        {"xdelete *", [] { return xdelete("/sdhc:0/MAPPE/*"); }},
        {"copy_blk", [] { return copy_blk("/bd0/src", "/sdhc:0/MAPPE/001/file"); }},
        {"cp", [] { return cp("/bd0/src", "/sdhc:0/MAPPE"); }},
        {"attrib", [] { return attrib("/sdhc:0/MAPPE/001/file", "+r"); }},
    };
    for (const auto& w : writes) {
        errno = 0;
        EXPECT_EQ(-1, w.second()) << w.first;
        EXPECT_EQ(EROFS, errno) << w.first;
    }
    // None of the refused calls touched the file.
    EXPECT_EQ("old", get("sdhc/MAPPE/001/file"));
    // Reading is still allowed, here through a differently cased name.
    FILE* f = fsFopen("/sdhc:0/MAPPE/001/FILE", "r");
    ASSERT_NE(nullptr, f);
    fclose(f);
    // Once the flag is cleared, the copy that was refused before succeeds.
    ASSERT_EQ(0, dosFsVolumeReadOnlySet("/sdhc:0", 0));
    EXPECT_EQ(0, copy_blk("/bd0/src", "/sdhc:0/MAPPE/001/file"));
    EXPECT_EQ("new", get("sdhc/MAPPE/001/file"));
}

// Taking a device out affects new calls and objects that were already open.
TEST_F(Unit, RemovedDeviceFailsEvenForOpenStreamsAndWorksWhenPutBack) {
    put("bd0/UpgPlugin.out", std::string(1000, 'u'));
    FILE* in = fsFopen("/bd0/UpgPlugin.out", "rb");
    ASSERT_NE(nullptr, in);
    int fd = fsOpen("/bd0/out.bin", O_WRONLY | O_CREAT, 0);
    ASSERT_GE(fd, 0);
    // "in" and "fd" were opened before removal, so the checks below show that open handles fail as
    // well.
    ASSERT_TRUE(platform::setDevicePresent("/bd0", false));
    errno = 0;
    EXPECT_EQ(nullptr, fsFopen("/bd0/UpgPlugin.out", "rb"));
    EXPECT_EQ(ENODEV, errno);
    char buf[100];
    // The open stream reads nothing and has its error flag set.
    EXPECT_EQ(0u, fread(buf, 1, sizeof buf, in));
    EXPECT_TRUE(ferror(in));
    errno = 0;
    EXPECT_EQ(-1, fsWrite(fd, "x", 1));
    EXPECT_EQ(ENODEV, errno);
    // Free space, stat, directory listing and copying from the device all report failure.
    EXPECT_EQ(-1, platform::freeBytes("/bd0"));
    struct stat st;
    EXPECT_EQ(-1, fsStat("/bd0/UpgPlugin.out", &st));
    EXPECT_EQ(nullptr, fsOpendir("/bd0"));
    EXPECT_EQ(-1, cp("/bd0/UpgPlugin.out", "/SYSTEM/x"));
    fclose(in);
    fsClose(fd);
    // After the device is put back, a new stream reads the full 100 bytes again.
    ASSERT_TRUE(platform::setDevicePresent("/bd0", true));
    ASSERT_NE(nullptr, in = fsFopen("/bd0/UpgPlugin.out", "rb"));
    EXPECT_EQ(sizeof buf, fread(buf, 1, sizeof buf, in));
    fclose(in);
}

// "w" empties a file that has bytes, whatever the case it is named in, and
// gives its room back; an empty or new file comes out empty too.
TEST_F(Unit, WriteModeEmptiesTheFileAndFreesItsRoom) {
    // Host files are created first, so free space counts them: 10000 - 3000 = 7000.
    put("sdhc/MAPPE/OLD.DAT", std::string(3000, 'o'));
    put("sdhc/MAPPE/EMPTY.DAT", "");
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 10000));
    ASSERT_EQ(7000, platform::freeBytes("/sdhc:0"));
    for (const char* name :
         {"/sdhc:0/MAPPE/old.dat", "/sdhc:0/MAPPE/EMPTY.DAT", "/sdhc:0/MAPPE/NEW.DAT"}) {
        SCOPED_TRACE(name);
        FILE* f = fsFopen(name, "wb");
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(0, fputs("ab", f) < 0 ? -1 : 0);
        EXPECT_EQ(0, fclose(f));
    }
    EXPECT_EQ("ab", get("sdhc/MAPPE/OLD.DAT"));
    EXPECT_EQ("ab", get("sdhc/MAPPE/EMPTY.DAT"));
    EXPECT_EQ("ab", get("sdhc/MAPPE/NEW.DAT"));
    // The 3000-byte file is given back, and the three files of "ab" take 3 x 2 = 6 bytes.
    EXPECT_EQ(10000 - 6, platform::freeBytes("/sdhc:0"));
}

// Capacity is counted in bytes of file content, and freeBytes works for any path on the device.
TEST_F(Unit, CapacityLimitsWritesAndGivesTheFreeSpace) {
    put("sdhc/MAPPE/old", std::string(1000, 'o'));
    ASSERT_TRUE(platform::setDeviceBlockSize("/sdhc:0", 512));
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 10000));
    // 10000 - 1000 = 9000.
    EXPECT_EQ(9000, platform::freeBytes("/sdhc:0/MAPPE"));
    struct unit_statfs sf;
    ASSERT_EQ(0, fsStatfs("/sdhc:0", &sf));
    EXPECT_EQ(512, sf.f_bsize);
    // Block counts are whole blocks: 10000 / 512 = 19 in total and 9000 / 512 = 17 free.
    EXPECT_EQ(10000 / 512, sf.f_blocks);
    EXPECT_EQ(9000 / 512, sf.f_bfree);

    int fd = fsOpen("/sdhc:0/MAPPE/new", O_WRONLY | O_CREAT | O_TRUNC, 0);
    ASSERT_GE(fd, 0);
    std::string chunk(4000, 'n');
    EXPECT_EQ(4000, fsWrite(fd, chunk.data(), chunk.size()));
    EXPECT_EQ(4000, fsWrite(fd, chunk.data(), chunk.size()));
    // Two writes of 4000 leave 9000 - 8000 = 1000 bytes free.
    EXPECT_EQ(1000, platform::freeBytes("/sdhc:0"));
    errno = 0;
    // 4000 more bytes do not fit in 1000, so the write fails whole with ENOSPC.
    EXPECT_EQ(-1, fsWrite(fd, chunk.data(), chunk.size()));
    EXPECT_EQ(ENOSPC, errno);
    // Overwriting in place takes no new room.
    EXPECT_EQ(0, fsLseek(fd, 0, SEEK_SET));
    // Rewriting the first 4000 bytes needs no extra room, so it succeeds with the card nearly
    // full.
    EXPECT_EQ(4000, fsWrite(fd, chunk.data(), chunk.size()));
    fsClose(fd);
    // The refused write added nothing; the file stays at 8000.
    EXPECT_EQ(8000u, fsys::file_size(root / "sdhc/MAPPE/new"));

    // A copy that does not fit leaves the space as it was; a removal frees it.
    put("bd0/big", std::string(3000, 'b'));
    errno = 0;
    // The 3000-byte copy does not fit into 1000 free bytes, and free space is unchanged
    // afterwards.
    EXPECT_EQ(-1, copy_blk("/bd0/big", "/sdhc:0/MAPPE/big"));
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(1000, platform::freeBytes("/sdhc:0"));
    EXPECT_EQ(0, xdelete("/sdhc:0/MAPPE/new"));
    // Removing the 8000-byte file gives 1000 + 8000 = 9000.
    EXPECT_EQ(9000, platform::freeBytes("/sdhc:0"));
    EXPECT_EQ(0, cp("/bd0/big", "/sdhc:0/MAPPE"));
    // The copy now fits: 9000 - 3000 = 6000.
    EXPECT_EQ(6000, platform::freeBytes("/sdhc:0"));
    // A rename to another device moves the bytes off the card, bringing free space back to 9000.
    EXPECT_EQ(0, fsRename("/sdhc:0/MAPPE/big", "/SYSTEM/big"));
    EXPECT_EQ(9000, platform::freeBytes("/sdhc:0"));
    EXPECT_EQ(0, fsRename("/SYSTEM/big", "/sdhc:0/MAPPE/old"));  // replaces old
    // The 3000-byte file replaces the 1000-byte "old": 10000 - 3000 = 7000.
    EXPECT_EQ(7000, platform::freeBytes("/sdhc:0"));

    // Through a stream: small writes are buffered, the flush hits the limit.
    FILE* f = fsFopen("/sdhc:0/stream", "wb");
    ASSERT_NE(nullptr, f);
    std::string piece(512, 's');
    // 20 x 512 = 10240 bytes exceed the 7000 free. Buffering may hide this from fwrite, so only
    // the flush is checked.
    for (int i = 0; i < 20; ++i) fwrite(piece.data(), 1, piece.size(), f);
    EXPECT_NE(0, fflush(f));
    fclose(f);
    // How much of the flush got through is left open; only the range 0 to 7000 is checked.
    EXPECT_LE(platform::freeBytes("/sdhc:0"), 7000);
    EXPECT_GE(platform::freeBytes("/sdhc:0"), 0);
    // After the capacity is set to -1, free space is expected to be positive again.
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", -1));
    EXPECT_GT(platform::freeBytes("/sdhc:0"), 0);
}

TEST_F(Unit, FileCommandsCopyMoveAndSetAttributes) {
    put("bd0/DATA/MAPPE/001/001.BIN", "archive");
    fsMkdir("/sdhc:0/MAPPE", 0);
    // cp into a folder keeps the source's stored name 001.BIN, even though the source was named in
    // lowercase.
    EXPECT_EQ(0, cp("/bd0/data/mappe/001/001.bin", "/sdhc:0/MAPPE"));
    EXPECT_EQ("archive", get("sdhc/MAPPE/001.BIN"));
    EXPECT_EQ(0, copy_blk("/sdhc:0/MAPPE/001.BIN", "/sdhc:0/MAPPE/copy"));
    // Copying a file onto itself must not destroy it.
    EXPECT_EQ(-1, copy_blk("/sdhc:0/MAPPE/copy", "/sdhc:0/mappe/COPY"));
    // Copying a file onto itself under another case returns -1 and leaves its content intact.
    EXPECT_EQ("archive", get("sdhc/MAPPE/copy"));
    // mv onto an existing name replaces that file and removes the source.
    EXPECT_EQ(0, mv("/sdhc:0/MAPPE/copy", "/sdhc:0/MAPPE/001.BIN"));
    EXPECT_FALSE(has("sdhc/MAPPE/copy"));
    EXPECT_EQ(0, attrib("/sdhc:0/MAPPE/001.BIN", "+r"));
    errno = 0;
    // The read-only attribute makes opening for writing fail with EACCES.
    EXPECT_EQ(nullptr, fsFopen("/sdhc:0/MAPPE/001.BIN", "w"));
    EXPECT_EQ(EACCES, errno);
    // The suffix form "r-" is accepted too. The later successful "w" open shows the read-only flag
    // was cleared, and "-a+h" makes two changes in one string.
    EXPECT_EQ(0, attrib("/sdhc:0/MAPPE/001.BIN", "r-"));
    EXPECT_EQ(0, attrib("/sdhc:0/MAPPE/001.BIN", "-a+h"));
    FILE* f = fsFopen("/sdhc:0/MAPPE/001.BIN", "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
    EXPECT_EQ(0, rm("/sdhc:0/MAPPE/001.BIN"));
    // A second rm of the same file fails.
    EXPECT_EQ(-1, rm("/sdhc:0/MAPPE/001.BIN"));
    // By now MAPPE is empty, and fsRemove deletes the folder.
    EXPECT_EQ(0, fsRemove("/sdhc:0/MAPPE"));
    EXPECT_FALSE(has("sdhc/MAPPE"));
}

TEST_F(Unit, DeviceListAndTheGlobalConsole) {
    std::string pty = (root / "pty.txt").string();
    ASSERT_TRUE(platform::addCharDevice("stdio_pty0S", pty));
    std::set<std::string> names;
    // iosNextDevGet(nullptr) returns the first device and each later call the next one. A set
    // makes the comparison independent of order.
    for (DEV_HDR* d = iosNextDevGet(nullptr); d != nullptr; d = iosNextDevGet(d))
        names.insert(d->name);
    EXPECT_EQ(
        (std::set<std::string>{"/bd0", "/sdhc:0", "/SYSTEM", "/SYSTEM_TMP_DATA", "stdio_pty0S"}),
        names);
    int fd = fsOpen("stdio_pty0S", 2, 0);
    ASSERT_GE(fd, 0);
    // Before redirection, the global standard output is still itself.
    EXPECT_EQ(STD_OUT, ioGlobalStdGet(STD_OUT));
    // Flushed before redirecting, so earlier console output cannot end up in the pty file.
    platform::flushConsole();
    ioGlobalStdSet(STD_OUT, fd);
    ioGlobalStdSet(STD_ERR, fd);
    // With standard output and error pointing at the pty descriptor, logMsg output is written into
    // pty.txt.
    logMsg("on telnet %d\n", 7, 0, 0, 0, 0, 0);
    platform::flushConsole();
    // Restored before fsClose, so later logging does not use the closed descriptor.
    ioGlobalStdSet(STD_OUT, STD_OUT);
    ioGlobalStdSet(STD_ERR, STD_ERR);
    fsClose(fd);
    EXPECT_EQ("on telnet 7\n", get("pty.txt"));
}

// Every case must report failure through its return value and set errno, without ending the test
// run.
TEST_F(Unit, BadInputsFailWithErrnoAndNeverCrash) {
    char* value = nullptr;
    struct stat st;
    struct unit_statfs sf;
    char buf[4];
    put("sdhc/small", "abcd");
    int fd = fsOpen("/sdhc:0/small", O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // A real queue, and the open "fd" above, let the negative-size cases fail on the size alone
    // rather than on a null handle.
    MSG_Q_ID queue = msgQCreate(1, 4, MSG_Q_FIFO);
    ASSERT_NE(nullptr, queue);
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"fsOpen null", [] { return fsOpen(nullptr, O_RDONLY, 0) == -1; }},
        {"fsOpen no device", [] { return fsOpen("/usb9/x", O_RDONLY, 0) == -1; }},
        {"fsFopen null path", [] { return fsFopen(nullptr, "r") == nullptr; }},
        {"fsFopen null mode", [] { return fsFopen("/bd0/x", nullptr) == nullptr; }},
        {"fsFopen bad mode", [] { return fsFopen("/bd0/x", "q") == nullptr; }},
        {"fsOpendir null", [] { return fsOpendir(nullptr) == nullptr; }},
        {"fsStat null", [&] { return fsStat(nullptr, &st) == -1; }},
        {"fsStat null buffer", [] { return fsStat("/bd0", nullptr) == -1; }},
        {"fsStatfs null", [&] { return fsStatfs(nullptr, &sf) == -1; }},
        {"fsMkdir null", [] { return fsMkdir(nullptr, 0) == -1; }},
        {"fsRename null", [] { return fsRename(nullptr, "/bd0/x") == -1; }},
        {"fsRename null target", [] { return fsRename("/bd0/x", nullptr) == -1; }},
        {"fsRemove null", [] { return fsRemove(nullptr) == -1; }},
        {"fsRead bad fd", [&] { return fsRead(-1, buf, sizeof buf) == -1; }},
        {"fsWrite bad fd", [&] { return fsWrite(100000, buf, sizeof buf) == -1; }},
        {"fsLseek bad fd", [] { return fsLseek(-3, 0, SEEK_SET) == -1; }},
        {"fsFstat bad fd", [&] { return fsFstat(-1, &st) == -1; }},
        {"fsClose bad fd", [] { return fsClose(-1) == -1; }},
        {"fsRead negative size", [&] { return fsRead(fd, buf, static_cast<size_t>(-1)) == -1; }},
        {"fsWrite negative size", [&] { return fsWrite(fd, buf, static_cast<size_t>(-4)) == -1; }},
        {"cp null", [] { return cp(nullptr, "/bd0") == -1; }},
        {"copy_blk null", [] { return copy_blk("/bd0/x", nullptr) == -1; }},
        {"mv null", [] { return mv(nullptr, nullptr) == -1; }},
        {"rm null", [] { return rm(nullptr) == -1; }},
        {"xdelete null", [] { return xdelete(nullptr) == -1; }},
        {"attrib null", [] { return attrib(nullptr, "+r") == -1; }},
        {"attrib null flags", [] { return attrib("/bd0", nullptr) == -1; }},
        {"volume null", [] { return dosFsVolumeReadOnlySet(nullptr, 1) == -1; }},
        {"volume unknown", [] { return dosFsVolumeReadOnlySet("/usb9", 1) == -1; }},
        {"taskSpawn null entry",
         [] { return taskSpawn("t", 100, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) == ERROR; }},
        {"taskSpawn negative stack",
         [] {
             return taskSpawn("t", 100, 0, -1, reinterpret_cast<FUNCPTR>(&errnoGet), 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0) == ERROR;
         }},
        {"taskIdVerify unknown", [] { return taskIdVerify(-7) == ERROR; }},
        {"taskName unknown", [] { return taskName(0) == nullptr; }},
        {"semBCreate bad state",
         [] { return semBCreate(SEM_Q_FIFO, static_cast<SEM_B_STATE>(5)) == nullptr; }},
        {"semTake null", [] { return semTake(nullptr, NO_WAIT) == ERROR; }},
        {"semGive bogus", [&] { return semGive(reinterpret_cast<SEM_ID>(&value)) == ERROR; }},
        {"semDelete null", [] { return semDelete(nullptr) == ERROR; }},
        {"msgQCreate negative", [] { return msgQCreate(-1, 10, 0) == nullptr; }},
        {"msgQSend null", [&] { return msgQSend(nullptr, buf, 1, NO_WAIT, 0) == ERROR; }},
        {"msgQSend negative size",
         [&] { return msgQSend(queue, buf, static_cast<unsigned>(-1), NO_WAIT, 0) == ERROR; }},
        {"msgQReceive bogus",
         [&] { return msgQReceive(reinterpret_cast<MSG_Q_ID>(buf), buf, 1, NO_WAIT) == ERROR; }},
        {"msgQDelete null", [] { return msgQDelete(nullptr) == ERROR; }},
        {"logMsg null", [] { return logMsg(nullptr, 0, 0, 0, 0, 0, 0) == ERROR; }},
        {"symFindByName null",
         [&] { return symFindByName(sysSymTbl, nullptr, &value, nullptr) == -1; }},
    };
    // errno is reset for each case, so a non-zero value can only come from that case's own call.
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_TRUE(c.second()) << c.first;
        EXPECT_NE(0, errno) << c.first;
    }
    // None of the failing calls on the open descriptor changed the file.
    EXPECT_EQ("abcd", get("sdhc/small"));
    fsClose(fd);
    msgQDelete(queue);
    // The platform helpers report an unknown device with false or -1.
    EXPECT_FALSE(platform::addDevice("/nope", (root / "missing").string()));
    EXPECT_FALSE(platform::setDevicePresent("/nope", false));
    EXPECT_EQ(-1, platform::freeBytes("/nope/x"));
}

// On FAT volumes, every way of creating a name with a reserved character fails with EINVAL.
TEST_F(Unit, FatVolumesRefuseNamesWithReservedCharacters) {
    put("sdhc/MAPPE/OLD.DAT", "old");
    for (const char* name :
         {"TEMP_*", "a?b", "a<b", "a>b", "a|b", "a\"b", "a:b", "a\tb", "a\x01"}) {
        std::string path = std::string("/sdhc:0/MAPPE/") + name;
        const std::vector<std::pair<const char*, std::function<int()>>> creations = {
            {"open", [&] { return fsOpen(path.c_str(), O_WRONLY | O_CREAT, 0); }},
            {"fopen", [&] { return fsFopen(path.c_str(), "wb") == nullptr ? -1 : 0; }},
            {"mkdir", [&] { return fsMkdir(path.c_str(), 0); }},
            {"rename", [&] { return fsRename("/sdhc:0/MAPPE/OLD.DAT", path.c_str()); }},
            {"copy", [&] { return copy_blk("/sdhc:0/MAPPE/OLD.DAT", path.c_str()); }},
        };
        for (const auto& c : creations) {
            errno = 0;
            EXPECT_EQ(-1, c.second()) << c.first << " " << name;
            EXPECT_EQ(EINVAL, errno) << c.first << " " << name;
        }
    }
    // Only OLD.DAT is left. Nothing was created, and the refused rename did not move OLD.DAT.
    EXPECT_EQ(std::vector<std::string>{"OLD.DAT"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : fsys::directory_iterator(root / "sdhc/MAPPE"))
            names.push_back(e.path().filename().string());
        return names;
    }());
    // Names of other volumes are the host's; a planted name can still be read.
    int fd = fsOpen("/SYSTEM/a:b", O_WRONLY | O_CREAT, 0);
    // /SYSTEM is not FAT, so "a:b" is accepted there.
    EXPECT_GE(fd, 0);
    fsClose(fd);
    put("sdhc/MAPPE/x*y", "planted");
    struct stat st;
    // The check applies only to creating names: a name already on the host with "*" is found, in
    // any case.
    EXPECT_EQ(0, fsStat("/sdhc:0/mappe/X*Y", &st));
}

// Symbolic links and hard links below a device lead outside it to "outside", and calls through
// them must fail with errno set.
TEST_F(Unit, LinksBelowADeviceAreNeverFollowed) {
    fsys::create_directory(root / "outside");
    put("outside/secret", "secret");
    fsys::create_directory_symlink(root / "outside", root / "sdhc/dirlink");
    fsys::create_symlink(root / "outside/secret", root / "sdhc/filelink");
    // A hard link lets the same file be reached from outside, so opening it for writing is refused
    // as well.
    fsys::create_hard_link(root / "outside/secret", root / "sdhc/hardlink");
    struct stat st;
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"read through a folder link",
         [] { return fsFopen("/sdhc:0/dirlink/secret", "r") == nullptr; }},
        {"write through a folder link",
         [] { return fsFopen("/sdhc:0/DIRLINK/new", "w") == nullptr; }},
        {"mkdir through a folder link", [] { return fsMkdir("/sdhc:0/dirlink/d", 0) == -1; }},
        {"open a file link",
         [] { return fsOpen("/sdhc:0/filelink", O_WRONLY | O_TRUNC, 0) == -1; }},
        {"stat a file link", [&] { return fsStat("/sdhc:0/filelink", &st) == -1; }},
        {"list a folder link", [] { return fsOpendir("/sdhc:0/dirlink") == nullptr; }},
        {"copy onto a file link",
         [] { return copy_blk("/SYSTEM/none", "/sdhc:0/filelink") == -1; }},
        {"attrib a file link", [] { return attrib("/sdhc:0/filelink", "+r") == -1; }},
        {"write a hard-linked file", [] { return fsFopen("/sdhc:0/hardlink", "wb") == nullptr; }},
        {"append a hard-linked file", [] { return fsOpen("/sdhc:0/hardlink", O_WRONLY, 0) == -1; }},
    };
    // The copy source is created before the cases run, so the copy fails because of the link
    // target, not a missing source.
    put("system/none", "new");
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_TRUE(c.second()) << c.first;
        EXPECT_NE(0, errno) << c.first;
    }
    // Reading a hard-linked file changes nothing; links themselves can go.
    FILE* f = fsFopen("/sdhc:0/hardlink", "r");
    // Opening a hard-linked file for reading is allowed.
    EXPECT_NE(nullptr, f);
    if (f != nullptr) fclose(f);
    EXPECT_EQ(0, fsUnlink("/sdhc:0/filelink"));
    EXPECT_EQ(0, xdelete("/sdhc:0/dirlink"));
    EXPECT_EQ(0, xdelete("/sdhc:0/*"));
    // Removing the links and everything on the card leaves the targets outside untouched.
    EXPECT_EQ("secret", get("outside/secret"));
    EXPECT_EQ(std::vector<std::string>{"secret"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : fsys::directory_iterator(root / "outside"))
            names.push_back(e.path().filename().string());
        return names;
    }());
}

// hostPath resolves ".." by its text alone, so it works with the device removed.
TEST_F(Unit, HostPathOfARemovedDeviceStaysInside) {
    ASSERT_TRUE(platform::setDevicePresent("/sdhc:0", false));
    // "a/../b" stays inside and gives sdhc/b. Paths that climb above the device root give "".
    EXPECT_EQ((root / "sdhc/b").string(), platform::hostPath("/sdhc:0/a/../b"));
    EXPECT_EQ("", platform::hostPath("/sdhc:0/../../etc/passwd"));
    EXPECT_EQ("", platform::hostPath("/sdhc:0/a/../../x"));
    ASSERT_TRUE(platform::setDevicePresent("/sdhc:0", true));
}

TEST_F(Unit, LargeFatFolderFindsEveryChangeInAnyCase) {
    // Enough names for the folder to be indexed.
    for (int i = 0; i < 300; ++i) {
        std::string name = "/sdhc:0/F" + std::to_string(i) + ".DAT";
        FILE* f = fsFopen(name.c_str(), "w");
        ASSERT_NE(nullptr, f) << name;
        fclose(f);
    }
    struct stat st;
    // A lowercase name finds the file created as F7.DAT in the large folder.
    EXPECT_EQ(0, fsStat("/sdhc:0/f7.dat", &st));
    // Changes made by another program.
    put("sdhc/Outer.Txt", "o");
    // Host changes made behind the platform's back must be visible: a new file, a removed file and
    // a renamed file.
    fsys::remove(root / "sdhc/F8.DAT");
    put("sdhc/f9.dat.new", "n");
    fsys::rename(root / "sdhc/F9.DAT", root / "sdhc/f9.dat.old");
    EXPECT_EQ(0, fsStat("/sdhc:0/OUTER.TXT", &st));
    EXPECT_EQ(-1, fsStat("/sdhc:0/f8.dat", &st));
    // Neither "f9.dat.new" nor "f9.dat.old" matches f9.dat; a name must match in full.
    EXPECT_EQ(-1, fsStat("/sdhc:0/f9.dat", &st));
    EXPECT_EQ(0, fsStat("/sdhc:0/F9.DAT.OLD", &st));
    // Changes made through the platform.
    EXPECT_EQ(0, fsRename("/sdhc:0/f10.dat", "/sdhc:0/g10.dat"));
    // After the rename, only the new name is found, in any case.
    EXPECT_EQ(-1, fsStat("/sdhc:0/F10.DAT", &st));
    EXPECT_EQ(0, fsStat("/sdhc:0/G10.DAT", &st));
    EXPECT_EQ(0, fsUnlink("/sdhc:0/f11.dat"));
    EXPECT_EQ(-1, fsStat("/sdhc:0/F11.DAT", &st));
    EXPECT_EQ(0, fsMkdir("/sdhc:0/Sub", 0));
    // "SUB" resolves to the Sub just made, so x is created inside it.
    EXPECT_EQ(0, fsMkdir("/sdhc:0/SUB/x", 0));
    EXPECT_TRUE(fsys::is_directory(root / "sdhc/Sub/x"));
    FILE* f = fsFopen("/sdhc:0/f12.DAT", "w");
    ASSERT_NE(nullptr, f);
    fputs("again", f);
    fclose(f);
    // A "w" open of f12.DAT reuses the existing F12.DAT and keeps its stored name, so no second
    // file appears.
    EXPECT_EQ("again", get("sdhc/F12.DAT"));
    EXPECT_FALSE(has("sdhc/f12.DAT"));
    // "F2*" removes F2, F20 to F29 and F200 to F299, so f25 is gone while f3 remains.
    EXPECT_EQ(0, xdelete("/sdhc:0/F2*"));
    EXPECT_EQ(-1, fsStat("/sdhc:0/f25.dat", &st));
    EXPECT_EQ(0, fsStat("/sdhc:0/f3.dat", &st));
}

}  // namespace
