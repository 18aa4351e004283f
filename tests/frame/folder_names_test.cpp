/*
 * Tests C_FOLDER_NAMES, a list of the names in an open folder. ReadFrom fills the list from a DIR
 * stream, and it can be handed an entry the caller already took from that stream. TakeFirst then
 * gives the names back from the front, and IsEmpty and Clear report on or reset the list. Each
 * test compares the result with a raw readdir listing, so the expected order is the folder's own
 * readdir order, with "." and ".." left out.
 */
#include "folder_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <platform/fileio.h>

#include "temp_unit.h"

namespace {

// Each test gets its own temporary unit, so the folders created below start empty.
class FolderNamesTest : public TempUnitTest {
  protected:
    FolderNamesTest() : TempUnitTest(TempUnitOptions("folder_names")) {}

    /* Every name taken off the list, in order. */
    static std::vector<std::string> TakeAll(C_FOLDER_NAMES& p_names) {
        std::vector<std::string> l_taken;
        CMMString l_name;
        while (p_names.TakeFirst(l_name)) l_taken.push_back(l_name.GetBuffer());
        return l_taken;
    }

    /* 0, or -1 (also when the folder cannot be opened): the list read from p_folder. */
    static int ReadFolder(C_FOLDER_NAMES& p_names, const char* p_folder) {
        DIR* l_dir = fsOpendir(p_folder);
        if (l_dir == nullptr) return -1;
        // Passing nullptr as the already-read entry makes ReadFrom take every name from the
        // stream. The folder is closed whatever ReadFrom returns.
        int l_result = p_names.ReadFrom(l_dir, nullptr);
        closedir(l_dir);
        return l_result;
    }

    /* The names as readdir gives them, "." and ".." left out. */
    static std::vector<std::string> Listing(const char* p_folder) {
        std::vector<std::string> l_listed;
        DIR* l_dir = fsOpendir(p_folder);
        for (struct dirent* l_entry = readdir(l_dir); l_entry != nullptr;
             l_entry = readdir(l_dir)) {
            std::string l_name = l_entry->d_name;
            // The dot entries are dropped here because the tests expect ReadFrom's list to leave
            // them out too.
            if (l_name != "." && l_name != "..") l_listed.push_back(l_name);
        }
        closedir(l_dir);
        return l_listed;
    }
};

TEST_F(FolderNamesTest, KeepsEveryNameInTheFoldersOrder) {
    // The subfolder counts as a name like the 300 files, which is why the listing must hold 301
    // entries.
    for (int i = 0; i < 300; i++) WriteUnitFile("/sdhc:0/F/N" + std::to_string(i) + ".DAT", "x");
    MakeUnitDir("/sdhc:0/F/SUB");
    const std::vector<std::string> l_listed = Listing("/sdhc:0/F");
    ASSERT_EQ(l_listed.size(), 301u);

    C_FOLDER_NAMES l_names;
    EXPECT_EQ(ReadFolder(l_names, "/sdhc:0/F"), 0);
    EXPECT_FALSE(l_names.IsEmpty());
    EXPECT_EQ(TakeAll(l_names), l_listed);
    EXPECT_TRUE(l_names.IsEmpty());
}

TEST_F(FolderNamesTest, StartsWithAnEntryTheCallerReadAlready) {
    for (const char* l_name : {"A.DAT", "B.DAT", "C.DAT"})
        WriteUnitFile(std::string("/sdhc:0/G/") + l_name, "x");
    const std::vector<std::string> l_listed = Listing("/sdhc:0/G");

    C_FOLDER_NAMES l_names;
    DIR* l_dir = fsOpendir("/sdhc:0/G");
    ASSERT_NE(l_dir, nullptr);
    // This entry is already consumed from the stream, so the full listing can only come back if
    // ReadFrom puts l_first at the head of the list.
    struct dirent* l_first = readdir(l_dir);
    ASSERT_NE(l_first, nullptr);
    EXPECT_EQ(l_names.ReadFrom(l_dir, l_first), 0);
    closedir(l_dir);
    EXPECT_EQ(TakeAll(l_names), l_listed);
}

TEST_F(FolderNamesTest, AnEmptyFolderAndAClearedListHaveNoNames) {
    MakeUnitDir("/sdhc:0/E");
    C_FOLDER_NAMES l_names;
    EXPECT_EQ(ReadFolder(l_names, "/sdhc:0/E"), 0);
    EXPECT_TRUE(l_names.IsEmpty());
    CMMString l_name("untouched");
    // On an empty list TakeFirst returns false and leaves the caller's string as it was.
    EXPECT_FALSE(l_names.TakeFirst(l_name));
    EXPECT_STREQ(l_name.GetBuffer(), "untouched");

    WriteUnitFile("/sdhc:0/E/ONE", "x");
    EXPECT_EQ(ReadFolder(l_names, "/sdhc:0/E"), 0);
    // Clear is checked on a list that was just filled with "ONE", so it must really empty it. The
    // re-read below must then give a single "ONE", not a duplicate.
    l_names.Clear();
    EXPECT_TRUE(l_names.IsEmpty());
    // A list cleared takes names again from its start.
    EXPECT_EQ(ReadFolder(l_names, "/sdhc:0/E"), 0);
    EXPECT_EQ(TakeAll(l_names), std::vector<std::string>({"ONE"}));
}

}  // namespace
