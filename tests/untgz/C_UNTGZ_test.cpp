// Extraction of tar.gz archives into a temporary unit: the medium "/bd0" and
// the card "/sdhc:0" are host folders of a fresh temporary tree.
#include <C_UNTGZ.h>

#include <gtest/gtest.h>
#include <platform/kernel.h>
#include <platform/sim.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tar_writer.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Path of the archive as the extractor sees it; /bd0 maps to root_/medium, so writeArchive's host
// file is this file, and the extractor's messages name it as "040.BIN:".
const char* const kArchive = "/bd0/DATA/MAPPE/040/040.BIN";
// Destination prefix: entry names are appended to it as text, so "040/A.DAT" lands at
// "/sdhc:0/MAPPE/TEMP_040/A.DAT", which is host file card/MAPPE/TEMP_040/A.DAT.
const char* const kDest = "/sdhc:0/MAPPE/TEMP_";

// Deterministic letters from 'A' to 'Z': byte i is 'A' + (7i + seed) mod 26, so seed 0 gives
// "AHOVC…". The data is compressible, holds no zero bytes, and a different seed shifts every
// letter, so files built from different seeds differ.
std::string pattern(size_t n, int seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
    return s;
}

// Reads a host file whole, in binary, so it can be compared byte for byte with what the archive
// held; tests that need the file to exist check that first.
std::string readHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each test gets a fresh temporary tree holding the medium and the card as two FAT devices. It
// captures every console line and leaves the extractor's block hook cleared.
class UntgzTest : public ::testing::Test {
  protected:
    // Runs once for the suite, before any test.
    static void SetUpTestSuite() { platform::setTickMicros(10); }

    // Order matters: the host folders must exist before the devices are mapped onto them, and the
    // hook is cleared in case an earlier test left one set.
    void SetUp() override {
        ASSERT_TRUE(temp_.Make("untgz"));
        root_ = temp_.Path();
        // The archive's folders are made here because the ofstream in writeArchive does not create
        // folders.
        fs::create_directories(root_ / "medium/DATA/MAPPE/040");
        // Only card/MAPPE is prepared; TEMP_040 and anything deeper must be created by the
        // extractor. strays() relies on this.
        fs::create_directories(root_ / "card/MAPPE");
        platform::DeviceOptions fat;
        fat.fat = true;
        ASSERT_TRUE(platform::addDevice("/bd0", (root_ / "medium").string(), fat));
        ASSERT_TRUE(platform::addDevice("/sdhc:0", (root_ / "card").string(), fat));
        // Lines can arrive from writer tasks and from inOtherTask while the test thread reads
        // them, so every access to lines_ goes through mutex_.
        platform::setConsoleSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
        // m_block_hook is static and outlives a test, so each test starts without one.
        C_UNTGZ::m_block_hook = nullptr;
    }

    // The hook is cleared before the devices go away. Pending console output is flushed while the
    // sink still exists, and the devices are removed before temp_ deletes the folders they map.
    void TearDown() override {
        C_UNTGZ::m_block_hook = nullptr;
        platform::flushConsole();
        platform::setConsoleSink(nullptr);
        platform::removeAllDevices();
    }

    // The default ofstream mode truncates, so each call replaces the archive from the previous
    // one.
    void writeArchive(const std::string& bytes) {
        std::ofstream out(root_ / "medium/DATA/MAPPE/040/040.BIN", std::ios::binary);
        out << bytes;
    }

    // Extraction with no entry rule; the defaults are a silent run, an absolute target and the
    // usual TEMP_ prefix.
    int untar(int verbose = 0, int absPath = 1, const char* dest = kDest) {
        return C_UNTGZ::GetInstance()->Untar(kArchive, dest, verbose, absPath);
    }

    // Always silent with an absolute target; only the rule, its folder and the destination vary.
    int untarWithRule(t_untgz_entry_rule rule, const char* folder, const char* dest = kDest) {
        return C_UNTGZ::GetInstance()->Untar(kArchive, dest, 0, 1, rule, folder);
    }

    // Flushes first so lines still buffered from other tasks are included, then returns a copy
    // taken under the lock.
    std::vector<std::string> console() {
        platform::flushConsole();
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Joining the lines lets one search find a text whatever line it fell on; the expected texts
    // carry their own "\n".
    std::string consoleText() {
        std::string all;
        for (const auto& l : console()) all += l;
        return all;
    }

    // A substring test over the whole console text.
    bool logged(const std::string& needle) {
        return consoleText().find(needle) != std::string::npos;
    }

    // Maps a card-relative path such as "MAPPE/TEMP_040/A.DAT" to its host path.
    fs::path card(const std::string& rel) const { return root_ / "card" / rel; }

    // Everything on the unit that is neither the archive, its folders, the
    // card's MAPPE folder nor inside a "MAPPE/TEMP_" target.
    std::vector<std::string> strays() const {
        // Collects paths relative to the tree root, covering both the medium and the card.
        std::vector<std::string> out;
        // Recursive, so files written deep outside a target, such as "card/EVIL.DAT", are found.
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            // generic_string gives forward slashes, so the comparisons below hold on any host.
            std::string rel = fs::relative(e.path(), root_).generic_string();
            // rfind(…, 0) == 0 is a prefix test. Every path starting with "card/MAPPE/TEMP_" is
            // excluded, including the folder itself and odd targets such as TEMP_BAD.
            if (rel == "medium" || rel == "card" || rel == "card/MAPPE" ||
                rel.rfind("card/MAPPE/TEMP_", 0) == 0 || rel == "medium/DATA/MAPPE/040/040.BIN" ||
                rel == "medium/DATA" || rel == "medium/DATA/MAPPE" ||
                rel == "medium/DATA/MAPPE/040")
                continue;
            // A stray is anything else, for example "card/MAPPE/COMMON.DAT" written by a
            // common-rule archive.
            out.push_back(rel);
        }
        return out;
    }

    TempFolder temp_;  // removed after the devices mapped into it
    fs::path root_;
    // Guards lines_, which the console sink fills from any task.
    std::mutex mutex_;
    // Console lines in the order the sink received them.
    std::vector<std::string> lines_;
};

// ---- A table of small archives ------------------------------------------------

struct ArchiveCase {
    // Also the gtest name of the case, so it must be unique and made only of letters, digits and
    // underscores.
    const char* label;
    std::function<std::string()> archive;  // the .BIN bytes
    // What Untar must return: 0 on success, -1 on any refusal or error.
    int expected;
    // Each path must be a regular file with exactly this content.
    std::vector<std::pair<std::string, std::string>> files;  // card path -> content
    // Card paths that must be folders after the run.
    std::vector<std::string> dirs;
    // Card paths that must not exist: entries that were skipped or refused, and files after a
    // stop.
    std::vector<std::string> absent;
    // Substrings that must each appear in the joined console text.
    std::vector<std::string> logs;
    // Substrings that must not appear anywhere in the console text.
    std::vector<std::string> notLogs;
    // Used by both ways of calling Untar.
    const char* dest = kDest;
    // Passed on only when rule is UNTGZ_ENTRY_ANY; untarWithRule always passes 1.
    int absPath = 1;
    // UNTGZ_ENTRY_ANY selects untar(); any other value selects untarWithRule with ruleFolder.
    t_untgz_entry_rule rule = UNTGZ_ENTRY_ANY;
    // The folder a country rule confines entries to; null for the common rule.
    const char* ruleFolder = nullptr;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.label; }

// A folder entry, a 600-byte file that takes two 512-byte tape blocks, and an empty file. Many
// cases and tests expect exactly these three under TEMP_040.
std::string basicTar() {
    return tarw::Writer()
        .dir("040/")
        .file("040/A.DAT", pattern(600))
        .file("040/B.DAT", "")
        .finish();
}

// One pax record: its length counts itself.
std::string paxRecord(const std::string& key, const std::string& value) {
    // Example for "size" and "700": the body " size=700\n" is 10 bytes, so len starts at 11. Two
    // digits plus 10 make 12, not 11, so len becomes 12. 2 + 10 = 12 then holds, giving "12
    // size=700\n".
    std::string body = " " + key + "=" + value + "\n";
    // Starting at body + 1 and counting upwards finds the smallest length that fits. At a digit
    // boundary, a 98-byte body tries 99, then 100, and settles on 101.
    size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len) ++len;
    return std::to_string(len) + body;
}

// A type 'x' entry applies to the entry after it; its name is only a label and must never become a
// file.
tarw::Entry paxHeader(const std::string& records) {
    return tarw::entry("./PaxHeaders/A.DAT", records, 'x');
}

// A size field in GNU's base-256 form: 0x80, then the value in 11 bytes, big-endian.
std::string base256(unsigned long long v) {
    // Twelve bytes, the width of the tar size field.
    std::string f(12, '\0');
    // The set high bit of the first byte marks base 256 in place of octal digits.
    f[0] = static_cast<char>(0x80);
    // Fills bytes 11 down to 1, lowest first. 700 = 0x2BC gives f[11] = 0xBC and f[10] = 0x02; 1
    // << 32 puts 0x01 in f[7].
    for (int i = 11; i >= 1; --i, v >>= 8) f[i] = static_cast<char>(v & 0xFF);
    return f;
}

// An entry whose pax records say it is sparse, in one of GNU's layouts.
std::string paxSparse(const std::string& records, const std::string& name) {
    // The order is a good file, the pax header, the entry it marks sparse, then a later file. The
    // cases expect the first file extracted, the sparse entry refused and the later file never
    // reached.
    return tarw::gzip(tarw::Writer()
                          .file("040/A.DAT", "before")
                          .add(paxHeader(records))
                          .file(name, pattern(600))
                          .file("040/B.DAT", "after")
                          .finish());
}

// Entries that must not be written as plain files: sparse files, volume
// labels and continuations, sizes FAT cannot hold or written in base 256.
void appendEntryTypeCases(std::vector<ArchiveCase>& cases) {
    // The sparse entry itself, the file after it (the run stops at the refusal), and the
    // GNUSparseFile.0 folder the 1.0 layout stores data under.
    const std::vector<std::string> sparseAbsent = {"MAPPE/TEMP_040/S.DAT", "MAPPE/TEMP_040/B.DAT",
                                                   "MAPPE/TEMP_040/GNUSparseFile.0"};
    // Type 'S' is GNU's own sparse entry; the log names it and everything after it stays
    // unwritten.
    cases.push_back({"GnuSparseEntryRefused",
                     [] {
                         return tarw::gzip(tarw::Writer()
                                               .file("040/A.DAT", "before")
                                               .add(tarw::entry("040/S.DAT", pattern(600), 'S'))
                                               .file("040/B.DAT", "after")
                                               .finish());
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", "before"}},
                     {},
                     sparseAbsent,
                     {"040.BIN: entry '040/S.DAT' is a sparse file, not supported, refused\n"}});
    // The layout with one offset and one numbytes record per block.
    cases.push_back({"PaxSparse00Refused",
                     [] {
                         return paxSparse(paxRecord("GNU.sparse.size", "4096") +
                                              paxRecord("GNU.sparse.numblocks", "1") +
                                              paxRecord("GNU.sparse.offset", "3496") +
                                              paxRecord("GNU.sparse.numbytes", "600"),
                                          "040/S.DAT");
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", "before"}},
                     {},
                     sparseAbsent,
                     {"entry '040/S.DAT' is a sparse file, not supported, refused"}});
    // The layout with all blocks in one comma-separated map record.
    cases.push_back({"PaxSparse01Refused",
                     [] {
                         return paxSparse(paxRecord("GNU.sparse.size", "4096") +
                                              paxRecord("GNU.sparse.numblocks", "1") +
                                              paxRecord("GNU.sparse.map", "3496,600"),
                                          "040/S.DAT");
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", "before"}},
                     {},
                     sparseAbsent,
                     {"entry '040/S.DAT' is a sparse file, not supported, refused"}});
    // The layout whose real name is in GNU.sparse.name while the header names a file inside
    // GNUSparseFile.0; the refusal quotes the header's name.
    cases.push_back({"PaxSparse10Refused",
                     [] {
                         return paxSparse(paxRecord("GNU.sparse.major", "1") +
                                              paxRecord("GNU.sparse.minor", "0") +
                                              paxRecord("GNU.sparse.name", "040/S.DAT") +
                                              paxRecord("GNU.sparse.realsize", "4096"),
                                          "040/GNUSparseFile.0/S.DAT");
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", "before"}},
                     {},
                     sparseAbsent,
                     {"entry '040/GNUSparseFile.0/S.DAT' is a sparse file, not supported, "
                      "refused"}});
    // A sparse record in a global header applies to the whole archive, so the run is refused
    // before the first file.
    cases.push_back(
        {"GlobalSparseRecordRefused",
         [] {
             return tarw::gzip(
                 tarw::Writer()
                     .add(tarw::entry("pax_global_header", paxRecord("GNU.sparse.major", "1"), 'g'))
                     .file("040/A.DAT", "a")
                     .finish());
         },
         -1,
         {},
         {},
         {"MAPPE/TEMP_040/A.DAT"},
         {"global extended header record 'GNU.sparse.major' not supported, refused"}});
    // A type 'V' label is logged and passed over; no file or folder is made from its name, and the
    // run goes on.
    cases.push_back({"VolumeLabelSkipped",
                     [] {
                         return tarw::gzip(tarw::Writer()
                                               .add(tarw::entry("MAP VOLUME 1", "", 'V'))
                                               .dir("040/")
                                               .file("040/A.DAT", pattern(600))
                                               .finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", pattern(600)}},
                     {},
                     {"MAPPE/TEMP_MAP VOLUME 1"},
                     {"(UntarBlock): volume label 'MAP VOLUME 1' skipped\n"}});
    // Type 'M' holds the rest of a file begun on another volume, so the run stops there and the
    // later file is never written.
    cases.push_back({"MultiVolumeContinuationRefused",
                     [] {
                         return tarw::gzip(tarw::Writer()
                                               .add(tarw::entry("040/A.DAT", pattern(600), 'M'))
                                               .file("040/B.DAT", "b")
                                               .finish());
                     },
                     -1,
                     {},
                     {},
                     {"MAPPE/TEMP_040/A.DAT", "MAPPE/TEMP_040/B.DAT"},
                     {"entry '040/A.DAT' continues a file of another volume, not supported, "
                      "refused\n"}});
    // B.DAT following intact shows the reader moved past A.DAT by its 700 bytes padded to 1024,
    // read from the base-256 field.
    cases.push_back({"Base256SizeIsANumber",
                     [] {
                         tarw::Entry e = tarw::entry("040/A.DAT", pattern(700));
                         e.sizeField = base256(700);
                         return tarw::gzip(tarw::Writer().add(e).file("040/B.DAT", "b").finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", pattern(700)}, {"MAPPE/TEMP_040/B.DAT", "b"}}});
    // Twelve 0xFF bytes set both the base-256 mark and the sign bit, a negative size. The entry is
    // treated as garbage and dropped, while the file before it stays.
    cases.push_back({"NegativeBase256SizeIsGarbage",
                     [] {
                         tarw::Entry e = tarw::entry("040/B.DAT", "b");
                         e.sizeField = std::string(12, '\xFF');
                         return tarw::gzip(tarw::Writer().file("040/A.DAT", "a").add(e).finish());
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", "a"}},
                     {},
                     {"MAPPE/TEMP_040/B.DAT"},
                     {"WARNING: Garbage detected; preceding file may be damaged\n"}});
    // FAT holds files of at most 4 GiB - 1 bytes, whichever way the size is written.
    const std::vector<std::pair<const char*, std::function<tarw::Writer()>>> huge = {
        {"OctalSizeOf4GiBRefused",
         [] {
             // Octal 40000000000 is 4 × 8^10 = 2^32, exactly 4 GiB.
             tarw::Entry e = tarw::entry("040/HUGE.DAT", pattern(1000));
             e.sizeField = "40000000000";
             return tarw::Writer().add(e);
         }},
        {"Base256SizeOf4GiBRefused",
         [] {
             // The same 2^32, written in base 256.
             tarw::Entry e = tarw::entry("040/HUGE.DAT", pattern(1000));
             e.sizeField = base256(1ULL << 32);
             return tarw::Writer().add(e);
         }},
        {"Base256SizeBeyond64BitsRefused",
         [] {
             // The value bytes are 0x01 followed by ten zeros, 256^10 = 2^80, which no 64-bit
             // count can hold.
             tarw::Entry e = tarw::entry("040/HUGE.DAT", pattern(1000));
             e.sizeField = std::string("\x80\x01", 2) + std::string(10, '\0');
             return tarw::Writer().add(e);
         }},
        {"PaxSizeOf4GiBRefused",
         [] {
             // The pax size 4294967296 = 2^32 overrides the entry's own field, which says 1000.
             return tarw::Writer()
                 .add(paxHeader(paxRecord("size", "4294967296")))
                 .file("040/HUGE.DAT", pattern(1000));
         }},
    };
    // Each huge entry is followed by B.DAT; B.DAT must stay unwritten, because the refusal ends
    // the run.
    for (const auto& h : huge) {
        // Copied, because the lambda outlives the local vector that h refers to.
        auto make = h.second;
        cases.push_back({h.first,
                         [make] { return tarw::gzip(make().file("040/B.DAT", "b").finish()); },
                         -1,
                         {},
                         {},
                         {"MAPPE/TEMP_040/HUGE.DAT", "MAPPE/TEMP_040/B.DAT"},
                         {"040.BIN: entry '040/HUGE.DAT' of ", " bytes is 4 GiB or more"}});
    }
    // The same 4 GiB octal size on a folder entry: the folder is still made, the huge-file refusal
    // is not logged, and the run ends with the truncation warning and -1.
    cases.push_back({"DirectoryWithASizeIsNoHugeFile",
                     [] {
                         tarw::Entry d = tarw::entry("040/", "", '5');
                         d.sizeField = "40000000000";
                         return tarw::gzip(tarw::Writer().add(d).finish());
                     },
                     -1,
                     {},
                     {"MAPPE/TEMP_040"},
                     {},
                     {"WARNING: Last file might be truncated!"},
                     {"4 GiB or more"}});
}

// Entry rules: a country's archive writes only under its own folder, a
// common archive nowhere in a country folder or a work folder.
void appendEntryRuleCases(std::vector<ArchiveCase>& cases) {
    // One row of the rule table; the loop below turns it into an archive and its expectations.
    struct RuleCase {
        const char* label;
        t_untgz_entry_rule rule;
        std::string entry;  // written after a good first entry
        // The tar type letter: '0' a file, '5' a folder, '2' a symbolic link.
        char type;
        // Whether the rule lets the entry through and extraction carries on.
        bool allowed;
        std::string lands;  // where it lands (card path) when allowed, or must not when refused
    };
    // Short names for the table.
    const t_untgz_entry_rule country = UNTGZ_ENTRY_UNDER_FOLDER;
    const t_untgz_entry_rule common = UNTGZ_ENTRY_COMMON;
    // The refused rows show where each rule draws its line: the folder must match exactly, with no
    // "./" first. A common archive may write four-digit folders and icon folders, but no
    // three-digit country folder and no TEMP_ or OLD_ folder in either case of letters.
    const std::vector<RuleCase> rows = {
        {"CountryRuleFileInItsFolder", country, "040/MAP/F.DAT", '0', true,
         "MAPPE/TEMP_040/MAP/F.DAT"},
        {"CountryRuleBackslashesNormalised", country, "\\040\\\\MAP\\F.DAT", '0', true,
         "MAPPE/TEMP_040/MAP/F.DAT"},
        {"CountryRuleFolderWithoutSlash", country, "040", '5', true, "MAPPE/TEMP_040"},
        {"CountryRuleEntryWithoutItsFolder", country, "ROADS.DAT", '0', false,
         "MAPPE/TEMP_ROADS.DAT"},
        {"CountryRuleOtherCountry", country, "041/ROADS.DAT", '0', false,
         "MAPPE/TEMP_041/ROADS.DAT"},
        {"CountryRuleLongerFolderName", country, "0401/ROADS.DAT", '0', false,
         "MAPPE/TEMP_0401/ROADS.DAT"},
        {"CountryRuleDotFirst", country, "./040/ROADS.DAT", '0', false,
         "MAPPE/TEMP_./040/ROADS.DAT"},
        {"CountryRuleFileNamedAsTheFolder", country, "040", '0', false, "MAPPE/TEMP_040/A.DAT2"},
        {"CountryRuleSkippedLinkOutside", country, "041/L", '2', false, "MAPPE/TEMP_041"},
        {"CommonRuleIconFolder", common, "ICON_BRANDS/logo.png", '0', true,
         "MAPPE/ICON_BRANDS/logo.png"},
        {"CommonRuleFourDigits", common, "0030/F.DAT", '0', true, "MAPPE/0030/F.DAT"},
        {"CommonRuleCountryFolder", common, "003/MAP/F000.DAT", '0', false,
         "MAPPE/003/MAP/F000.DAT"},
        {"CommonRuleCountryFolderItself", common, "003/", '5', false, "MAPPE/003"},
        {"CommonRuleDotsBeforeACountry", common, "././003/F000.DAT", '0', false,
         "MAPPE/003/F000.DAT"},
        {"CommonRuleTemporaryFolder", common, "TEMP_003/F.DAT", '0', false, "MAPPE/TEMP_003/F.DAT"},
        {"CommonRuleTemporaryFolderLowerCase", common, "temp_003/F.DAT", '0', false,
         "MAPPE/temp_003/F.DAT"},
        {"CommonRuleOldFolder", common, "OLD_002/F.DAT", '0', false, "MAPPE/OLD_002/F.DAT"},
    };
    // Each archive is a good first entry, the row's entry, then first + "2". That last file shows
    // whether extraction went on past the row's entry.
    for (const RuleCase& r : rows) {
        // The common rule extracts straight into MAPPE, so its first entry needs no country
        // folder.
        const bool isCommon = r.rule == common;
        const std::string first = isCommon ? "COMMON.DAT" : "040/A.DAT";
        const std::string firstCard = isCommon ? "MAPPE/COMMON.DAT" : "MAPPE/TEMP_040/A.DAT";
        // Copied so the lambda keeps its own row after rows, a local vector, is gone.
        RuleCase row = r;
        // Files, dirs, absent and logs start with the first entry only and are filled in below.
        ArchiveCase c{
            r.label,
            [row, first] {
                // Only files carry content; folders and links are empty.
                tarw::Entry e = tarw::entry(row.entry, row.type == '0' ? "new" : "", row.type);
                // A link needs a target; the rule must refuse it before links are skipped, as
                // CountryRuleSkippedLinkOutside expects.
                if (row.type == '2') e.linkname = "A.DAT";
                return tarw::gzip(
                    tarw::Writer().file(first, "first").add(e).file(first + "2", "last").finish());
            },
            r.allowed ? 0 : -1,
            {{firstCard, "first"}},
            {},
            {},
            {}};
        // An allowed entry leaves the run going, so the last file must be there too.
        if (r.allowed) {
            c.files.push_back({firstCard + "2", "last"});
            if (r.type == '0') {
                c.files.push_back({r.lands, "new"});
            } else {
                // Folders and skipped links are checked as folders; for the link row that is its
                // parent folder.
                c.dirs.push_back(r.lands);
            }
        } else {
            // A refusal ends extraction: neither the refused entry's landing place nor the last
            // file may exist.
            c.absent = {r.lands, firstCard + "2"};
            // Each rule has its own refusal text, both quoting the entry name as it stood in the
            // archive.
            c.logs = {isCommon ? "040.BIN: entry '" + r.entry +
                                     "' lands in a country or work folder, refused\n"
                               : "040.BIN: entry '" + r.entry + "' is not under '040/', refused\n"};
        }
        // Country rows confine entries to "040" under the usual TEMP_ prefix; common rows have no
        // folder and write into "/sdhc:0/MAPPE/".
        c.rule = r.rule;
        c.ruleFolder = isCommon ? nullptr : "040";
        c.dest = isCommon ? "/sdhc:0/MAPPE/" : kDest;
        cases.push_back(c);
    }
}

// Cases are added in groups; the two helper lists come last.
std::vector<ArchiveCase> archiveCases() {
    std::vector<ArchiveCase> cases;
    // Even a silent run logs each path it creates, and the run's end with its result.
    cases.push_back(
        {"DirectoryAndFiles",
         [] { return tarw::gzip(basicTar()); },
         0,
         {{"MAPPE/TEMP_040/A.DAT", pattern(600)}, {"MAPPE/TEMP_040/B.DAT", ""}},
         {"MAPPE/TEMP_040"},
         {},
         {"(UntarBlock): /sdhc:0/MAPPE/TEMP_040/\n", "(UntarBlock): /sdhc:0/MAPPE/TEMP_040/A.DAT\n",
          "(Untar): End Untar, returned value : 0\n"}});
    // A backslash is taken as a folder separator.
    cases.push_back(
        {"BackslashName",
         [] { return tarw::gzip(tarw::Writer().file("040\\A.DAT", pattern(600)).finish()); },
         0,
         {{"MAPPE/TEMP_040/A.DAT", pattern(600)}}});
    // Doubled slashes collapse into one level of folders.
    cases.push_back(
        {"DoubledSlashName",
         [] { return tarw::gzip(tarw::Writer().file("040//A.DAT", pattern(600)).finish()); },
         0,
         {{"MAPPE/TEMP_040/A.DAT", pattern(600)}}});
    // The link is not created, and the file after it still is.
    cases.push_back({"SymbolicLinkSkipped",
                     [] {
                         tarw::Entry l = tarw::entry("040/L.DAT", "", '2');
                         l.linkname = "A.DAT";
                         return tarw::gzip(
                             tarw::Writer().add(l).file("040/A.DAT", pattern(10)).finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", pattern(10)}},
                     {},
                     {"MAPPE/TEMP_040/L.DAT"}});
    // Extension records: they name and size the next entry and are never files.
    const std::string longName = "040/" + std::string(130, 'L') + "/A.DAT";
    // longName is 4 + 130 + 6 = 140 characters, more than the 100-byte name field. The header
    // carries a 99-character cut, and the pax path must replace it. The fractional mtime record
    // must not stop the run.
    cases.push_back({"PaxPathNamesTheNextEntry",
                     [longName] {
                         return tarw::gzip(tarw::Writer()
                                               .add(paxHeader(paxRecord("path", longName) +
                                                              paxRecord("mtime", "1.5")))
                                               .file(longName.substr(0, 99), pattern(700))
                                               .file("040/B.DAT", "b")
                                               .finish());
                     },
                     0,
                     {{"MAPPE/TEMP_" + longName, pattern(700)}, {"MAPPE/TEMP_040/B.DAT", "b"}},
                     {},
                     {"MAPPE/TEMP_" + longName.substr(0, 99)}});
    // The header's size field reads 0 while the data is 700 bytes; both files coming out right
    // shows the pax size was used to find the entry's end.
    cases.push_back({"PaxSizeSizesTheNextEntry",
                     [] {
                         tarw::Entry e = tarw::entry("040/A.DAT", pattern(700));
                         e.sizeField = tarw::octal(0, 11);  // too big for the field
                         return tarw::gzip(tarw::Writer()
                                               .add(paxHeader(paxRecord("size", "700")))
                                               .add(e)
                                               .file("040/B.DAT", "b")
                                               .finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", pattern(700)}, {"MAPPE/TEMP_040/B.DAT", "b"}}});
    // The 'L' entry's data is the next entry's full name with its trailing NUL; neither the
    // long-link entry nor the cut name may become a file.
    cases.push_back({"GnuLongNameNamesTheNextEntry",
                     [longName] {
                         return tarw::gzip(
                             tarw::Writer()
                                 .add(tarw::entry("././@LongLink", longName + '\0', 'L'))
                                 .file(longName.substr(0, 99), pattern(50))
                                 .finish());
                     },
                     0,
                     {{"MAPPE/TEMP_" + longName, pattern(50)}},
                     {},
                     {"MAPPE/TEMP_././@LongLink", "MAPPE/TEMP_" + longName.substr(0, 99)}});
    // The 'K' entry gives the next link's target; it is used up by that link and must not rename
    // A.DAT after it.
    cases.push_back({"GnuLongLinkOfASkippedLink",
                     [longName] {
                         tarw::Entry l = tarw::entry("040/L.DAT", "", '2');
                         l.linkname = "A.DAT";
                         return tarw::gzip(
                             tarw::Writer()
                                 .add(tarw::entry("././@LongLink", longName + '\0', 'K'))
                                 .add(l)
                                 .file("040/A.DAT", "a")
                                 .finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", "a"}},
                     {},
                     {"MAPPE/TEMP_040/L.DAT", "MAPPE/TEMP_././@LongLink"}});
    // A global header holding only a comment is read and otherwise ignored.
    cases.push_back({"GlobalHeaderCommentIgnored",
                     [] {
                         return tarw::gzip(tarw::Writer()
                                               .add(tarw::entry("pax_global_header",
                                                                paxRecord("comment", "built"), 'g'))
                                               .file("040/A.DAT", "a")
                                               .finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", "a"}},
                     {},
                     {"MAPPE/TEMP_pax_global_header"}});
    // A global path would name every entry, so the run is refused before any file.
    cases.push_back({"GlobalHeaderPathRefused",
                     [] {
                         return tarw::gzip(tarw::Writer()
                                               .add(tarw::entry("pax_global_header",
                                                                paxRecord("path", "040/G"), 'g'))
                                               .file("040/A.DAT", "a")
                                               .finish());
                     },
                     -1,
                     {},
                     {},
                     {"MAPPE/TEMP_040/A.DAT", "MAPPE/TEMP_040/G", "MAPPE/TEMP_pax_global_header"},
                     {"global extended header record 'path' not supported, refused"}});
    // The record claims 99 bytes but is 14 bytes long, so the pax data cannot be parsed; nothing
    // after it is written.
    cases.push_back(
        {"BadPaxRecordRefused",
         [] {
             return tarw::gzip(
                 tarw::Writer().add(paxHeader("99 path=040/X\n")).file("040/A.DAT", "a").finish());
         },
         -1,
         {},
         {},
         {"MAPPE/TEMP_040/A.DAT", "MAPPE/TEMP_040/X"},
         {"bad extended header record, refused"}});
    // The name check also covers a path from pax records, not only the header's own name.
    cases.push_back({"PaxPathLeavingTheDestinationRefused",
                     [] {
                         return tarw::gzip(tarw::Writer()
                                               .add(paxHeader(paxRecord("path", "../../EVIL.DAT")))
                                               .file("040/A.DAT", "evil")
                                               .finish());
                     },
                     -1,
                     {},
                     {},
                     {"EVIL.DAT", "MAPPE/TEMP_040/A.DAT"},
                     {"entry '../../EVIL.DAT' leaves the destination, refused"}});
    // A pax header with nothing after it: the earlier file stays, and the run ends as a truncated
    // one.
    cases.push_back({"ExtensionWithoutItsEntry",
                     [] {
                         return tarw::gzip(tarw::Writer()
                                               .file("040/A.DAT", "a")
                                               .add(paxHeader(paxRecord("path", "040/B.DAT")))
                                               .finish());
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", "a"}},
                     {},
                     {"MAPPE/TEMP_040/B.DAT"},
                     {"WARNING: Last file might be truncated!"}});
    // The body " comment=" plus 9000 letters and "\n" is 9010 bytes; with its four-digit length
    // the record is 9014, the size the log quotes.
    cases.push_back({"OversizedExtensionRefused",
                     [] {
                         return tarw::gzip(
                             tarw::Writer()
                                 .add(paxHeader(paxRecord("comment", std::string(9000, 'c'))))
                                 .file("040/A.DAT", "a")
                                 .finish());
                     },
                     -1,
                     {},
                     {},
                     {"MAPPE/TEMP_040/A.DAT"},
                     {"extended header 'x' of 9014 bytes too large, refused"}});
    // High bytes in the name make the signed and unsigned header sums differ; a header summed the
    // signed way is accepted, and the name is kept byte for byte.
    cases.push_back({"SignedChecksumAccepted",
                     [] {
                         tarw::Entry e = tarw::entry("040/\xE9T\xE9.DAT", "abc");
                         e.signedSum = true;
                         return tarw::gzip(tarw::Writer().add(e).finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/\xE9T\xE9.DAT", "abc"}}});
    // Garbage where the first header should be is "not a valid tar file", not the garbage warning
    // used for later headers.
    cases.push_back({"GarbageFirstBlock",
                     [] { return tarw::gzip(tarw::noise(4096, 1)); },
                     -1,
                     {},
                     {},
                     {},
                     {"(UntarBlock): /bd0/DATA/MAPPE/040/040.BIN: not a valid tar file\n"},
                     {"Garbage detected"}});
    // Offset 148 is where the ustar checksum field starts. Changing its first digit breaks the
    // sum, and the 1024 zero bytes end the archive.
    cases.push_back({"BadChecksumFirstHeader",
                     [] {
                         std::string h = tarw::header(tarw::entry("040/A.DAT", "abc"));
                         h[148] = '1';
                         return tarw::gzip(h + tarw::padded("abc") + std::string(1024, '\0'));
                     },
                     -1,
                     {},
                     {},
                     {"MAPPE/TEMP_040/A.DAT"},
                     {"040.BIN: header has bad checksum for /sdhc:0/MAPPE/TEMP_040/A.DAT\n"},
                     {"Garbage detected"}});
    // Changing the name's first byte leaves the stored checksum wrong. The two earlier files stay
    // whole, C.DAT is never made, and the writer reports the failure.
    cases.push_back(
        {"DamagedLaterHeader",
         [] {
             std::string h = tarw::header(tarw::entry("040/C.DAT", "abc"));
             h[0] = 'Z';  // checksum no longer matches
             return tarw::gzip(tarw::Writer()
                                   .file("040/A.DAT", pattern(600))
                                   .file("040/B.DAT", pattern(100))
                                   .raw(h + tarw::padded("abc"))
                                   .finish());
         },
         -1,
         {{"MAPPE/TEMP_040/A.DAT", pattern(600)}, {"MAPPE/TEMP_040/B.DAT", pattern(100)}},
         {},
         {"MAPPE/TEMP_040/C.DAT"},
         {"WARNING: Garbage detected; preceding file may be damaged\n", "header has bad checksum",
          "[loop 1] write task error!!\n"}});
    // A name filling all 100 bytes has no NUL and must be used in full, not taken as an invalid
    // header.
    cases.push_back({"NameOfTheFull100Bytes",
                     [] {
                         std::string h = tarw::header(tarw::entry(std::string(100, 'N'), "abc"));
                         return tarw::gzip(h + tarw::padded("abc") + std::string(1024, '\0'));
                     },
                     0,
                     {{"MAPPE/TEMP_" + std::string(100, 'N'), "abc"}},
                     {},
                     {},
                     {},
                     {"not a valid tar file"}});
    // Four zero blocks between entries do not end the run; B.DAT after them is still extracted.
    cases.push_back({"ZeroBlocksAreFillerBetweenEntries",
                     [] {
                         return tarw::gzip(tarw::Writer()
                                               .file("040/A.DAT", "a")
                                               .raw(std::string(2048, '\0'))
                                               .file("040/B.DAT", "b")
                                               .finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", "a"}, {"MAPPE/TEMP_040/B.DAT", "b"}}});
    // The FAT card refuses a name with '*'; the run stops there, so the later A.DAT is never
    // written.
    cases.push_back(
        {"NameTheCardRefuses",
         [] { return tarw::gzip(tarw::Writer().file("*/x", "x").file("040/A.DAT", "a").finish()); },
         -1,
         {},
         {},
         {"MAPPE/TEMP_*", "MAPPE/TEMP_040/A.DAT"},
         {"(CreatePath): fopen (/sdhc:0/MAPPE/TEMP_*/x) : ERROR (errno = 0x"}});
    // A valid gzip stream holding nothing is a successful run that creates nothing.
    cases.push_back({"EmptyGzipStream",
                     [] { return tarw::gzip(""); },
                     0,
                     {},
                     {},
                     {"MAPPE/TEMP_040"},
                     {"End Untar, returned value : 0"}});
    // Only the result and, through strays(), that nothing was created are checked.
    cases.push_back({"EmptyFile", [] { return std::string(); }, 0});
    // Bytes that are not gzip reach the tar reader as they are, so the failure is reported as a
    // bad tar.
    cases.push_back(
        {"NotGzip", [] { return tarw::noise(3000, 7); }, -1, {}, {}, {}, {"not a valid tar file"}});
    // Too short for even one header: it is reported as not a tar, not as a cut-off one.
    cases.push_back({"ShortTextIsNoTar",
                     [] { return std::string("a short text, not an archive\n"); },
                     -1,
                     {},
                     {},
                     {},
                     {"not a valid tar file"},
                     {"Last file might be truncated!"}});
    // Well-formed gzip whose content is text, not a tar.
    cases.push_back({"TarWithinGzipIsText",
                     [] { return tarw::gzip(std::string(5000, 'q')); },
                     -1,
                     {},
                     {},
                     {},
                     {"not a valid tar file"}});
    // Octal 37777777777 is 2^32 - 1. The archive has only the header and 1000 data bytes, no
    // padding, so the file gets those 1000 bytes and the run ends as truncated.
    cases.push_back({"SizeOverflowReadsToTheEnd",
                     [] {
                         tarw::Entry e = tarw::entry("040/HUGE.DAT", pattern(1000));
                         e.sizeField = "37777777777";  // 4 GiB - 1: the most a card holds
                         std::string tar = tarw::header(e) + pattern(1000);
                         return tarw::gzip(tar);
                     },
                     -1,
                     {{"MAPPE/TEMP_040/HUGE.DAT", pattern(1000)}},
                     {},
                     {},
                     {"WARNING: Last file might be truncated!"}});
    // The header claims 5000 bytes but the archive ends after 1024. The file gets the 600 data
    // bytes plus the 424 padding zeros, 600 + 424 = 1024, and then the truncation warning.
    cases.push_back({"EntryLargerThanArchive",
                     [] {
                         tarw::Entry e = tarw::entry("040/A.DAT", pattern(600));
                         e.sizeField = tarw::octal(5000, 11);
                         return tarw::gzip(tarw::header(e) + tarw::padded(pattern(600)));
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", pattern(600) + std::string(424, '\0')}},
                     {},
                     {},
                     {"WARNING: Last file might be truncated!"}});
    // With the old GNU magic, those bytes are not joined in front of the name; the file lands at
    // TEMP_040/A.DAT, not under an "14000000000/" folder.
    cases.push_back({"GnuHeaderTimesAreNoPrefix",
                     [] {
                         tarw::Entry e = tarw::entry("040/A.DAT", "abc");
                         e.gnuMagic = true;
                         e.prefix = "14000000000";  // where old GNU headers keep atime
                         return tarw::gzip(tarw::Writer().add(e).finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", "abc"}}});
    // A relative target names no device: nothing can be created.
    cases.push_back({"RelativeTargetWithoutAbsPath",
                     [] { return tarw::gzip(basicTar()); },
                     -1,
                     {},
                     {},
                     {"MAPPE/TEMP_040"},
                     {"(UntarBlock): mkdir (sdhc:0/MAPPE/TEMP_040/) : ERROR (errno = 0x2)\n"}});
    // Without an absolute path the leading "/" is dropped, leaving "sdhc:0/…", which names no
    // device; the first mkdir fails as the log shows.
    cases.back().absPath = 0;

    // Mended faults.
    cases.push_back({"ParentStepRefused",
                     [] {
                         // A good file, then a path climbing two levels out of TEMP_040, then
                         // another file. The climb is refused and ends the run, so B.DAT stays
                         // unwritten.
                         return tarw::gzip(tarw::Writer()
                                               .file("040/A.DAT", "ok")
                                               .file("040/../../EVIL.DAT", "evil")
                                               .file("040/B.DAT", "late")
                                               .finish());
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", "ok"}},
                     {},
                     {"EVIL.DAT", "MAPPE/EVIL.DAT", "MAPPE/TEMP_040/B.DAT"},
                     {"040.BIN: entry '040/../../EVIL.DAT' leaves the destination, refused\n"}});
    // A name that starts with "../".
    cases.push_back({"LeadingParentStepRefused",
                     [] { return tarw::gzip(tarw::Writer().file("../EVIL.DAT", "evil").finish()); },
                     -1,
                     {},
                     {},
                     {"MAPPE/TEMP_../EVIL.DAT", "MAPPE/EVIL.DAT"},
                     {"entry '../EVIL.DAT' leaves the destination, refused"}});
    // Backslashes are turned into slashes before the climb check, so "\.." is caught as "/..".
    cases.push_back(
        {"BackslashParentStepRefused",
         [] { return tarw::gzip(tarw::Writer().file("040\\..\\..\\EVIL.DAT", "x").finish()); },
         -1,
         {},
         {},
         {"MAPPE/EVIL.DAT"},
         {"leaves the destination, refused"}});
    {
        // The prefix is text: its "." and the name's "./" would join into "..".
        ArchiveCase c{"ParentStepAtThePrefixJoinRefused",
                      [] { return tarw::gzip(tarw::Writer().file("./EVIL.DAT", "evil").finish()); },
                      -1,
                      {},
                      {},
                      {"EVIL.DAT", "MAPPE/EVIL.DAT"},
                      {"entry './EVIL.DAT' leaves the destination, refused"}};
        // The prefix "…/TEMP_040/." and the name "./EVIL.DAT" join into "…/TEMP_040/../EVIL.DAT",
        // one level above the target.
        c.dest = "/sdhc:0/MAPPE/TEMP_040/.";
        cases.push_back(c);
    }
    // The leading "/" is dropped, so the entry lands under the prefix as TEMP_040/A.DAT and not as
    // TEMP_/040/A.DAT.
    cases.push_back({"AbsoluteEntryStaysUnderPrefix",
                     [] { return tarw::gzip(tarw::Writer().file("/040/A.DAT", "abs").finish()); },
                     0,
                     {{"MAPPE/TEMP_040/A.DAT", "abs"}},
                     {},
                     {"MAPPE/TEMP_/040/A.DAT"}});
    {
        // With an empty destination the absolute name loses its "/" and becomes "sdhc:0/EVIL.DAT",
        // which names no device, so nothing is written anywhere.
        ArchiveCase c{
            "AbsoluteEntryWithEmptyDestination",
            [] { return tarw::gzip(tarw::Writer().file("/sdhc:0/EVIL.DAT", "evil").finish()); },
            -1,
            {},
            {},
            {"EVIL.DAT"},
            {"(UntarBlock): sdhc:0/EVIL.DAT\n"}};
        c.dest = "";
        cases.push_back(c);
    }
    // The 19-character prefix, a 150-character ustar prefix, "/" and a 90-character name make 260
    // characters. The path is refused whole and not cut; not even TEMP_040 is created.
    cases.push_back({"OverlongPathRefused",
                     [] {
                         tarw::Entry e = tarw::entry(std::string(90, 'n'), "long");
                         e.prefix = "040/" + std::string(140, 'p') + "/" + std::string(5, 'q');
                         return tarw::gzip(tarw::Writer().add(e).finish());
                     },
                     -1,
                     {},
                     {},
                     {"MAPPE/TEMP_040"},
                     {"gives a path too long, refused"}});
    // The ustar prefix goes in front of the name with a "/": 19 + 124 + 1 + 5 = 149 characters,
    // short enough to be accepted.
    cases.push_back({"PrefixFieldHonoured",
                     [] {
                         tarw::Entry e = tarw::entry("A.DAT", pattern(700));
                         e.prefix = "040/" + std::string(120, 'S');
                         return tarw::gzip(tarw::Writer().add(e).finish());
                     },
                     0,
                     {{"MAPPE/TEMP_040/" + std::string(120, 'S') + "/A.DAT", pattern(700)}},
                     {},
                     {"MAPPE/TEMP_/A.DAT", "MAPPE/TEMP_A.DAT"}});
    // One header plus the first 300 of 600 data bytes, without the end blocks finish() writes.
    // Unlike EntryLargerThanArchive, no padding follows, so the file holds exactly those 300
    // bytes.
    cases.push_back({"TruncatedTarKeepsOnlyRealBytes",
                     [] {
                         std::string tar = tarw::Writer().file("040/A.DAT", pattern(600)).bytes();
                         return tarw::gzip(tar.substr(0, 512 + 300));
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", pattern(300)}},
                     {},
                     {},
                     {"WARNING: Last file might be truncated!"}});
    // The second header is cut to 100 bytes: that is truncation, not garbage, and B.DAT is never
    // made.
    cases.push_back({"TruncatedTarHeader",
                     [] {
                         std::string tar = tarw::Writer().file("040/A.DAT", "abc").bytes();
                         std::string next = tarw::header(tarw::entry("040/B.DAT", "x"));
                         return tarw::gzip(tar + next.substr(0, 100));
                     },
                     -1,
                     {{"MAPPE/TEMP_040/A.DAT", "abc"}},
                     {},
                     {"MAPPE/TEMP_040/B.DAT"},
                     {"WARNING: Last file might be truncated!"},
                     {"Garbage detected"}});
    // Removing 20 bytes cuts the 8-byte trailer and part of the deflate data. The gzip error is
    // logged, and the run must not report success.
    cases.push_back({"TruncatedGzipStream",
                     [] {
                         std::string gz = tarw::gzip(
                             tarw::Writer().file("040/A.DAT", tarw::noise(200000, 3)).finish());
                         return gz.substr(0, gz.size() - 20);
                     },
                     -1,
                     {},
                     {},
                     {},
                     {"gzread error", "unexpected end of file"},
                     {"End Untar, returned value : 0"}});
    // size - 6 falls in the stored CRC (bytes size - 8 to size - 5). All data decodes, yet the run
    // fails on the check.
    cases.push_back({"GzipTrailerMismatch",
                     [] {
                         std::string gz = tarw::gzip(basicTar());
                         gz[gz.size() - 6] ^= 0x55;  // crc
                         return gz;
                     },
                     -1,
                     {},
                     {},
                     {},
                     {"gzread error", "incorrect data check"}});
    appendEntryTypeCases(cases);
    appendEntryRuleCases(cases);
    return cases;
}

// The table's cases run on the UntgzTest fixture, one fresh tree per case.
class ArchiveTable : public UntgzTest, public ::testing::WithParamInterface<ArchiveCase> {};

// One case: write its archive, extract, then check files, folders, absences, logs and strays, and
// that the extractor is idle afterwards.
TEST_P(ArchiveTable, Extracts) {
    const ArchiveCase& c = GetParam();
    writeArchive(c.archive());
    // Cases with a rule go through the rule-taking overload; the others keep their own absPath.
    if (c.rule == UNTGZ_ENTRY_ANY) {
        EXPECT_EQ(untar(0, c.absPath, c.dest), c.expected);
    } else {
        EXPECT_EQ(untarWithRule(c.rule, c.ruleFolder, c.dest), c.expected);
    }
    for (const auto& f : c.files) {
        // ASSERT, so a missing file stops this case before its content is read.
        ASSERT_TRUE(fs::is_regular_file(card(f.first))) << f.first;
        EXPECT_EQ(readHost(card(f.first)), f.second) << f.first;
    }
    for (const auto& d : c.dirs) EXPECT_TRUE(fs::is_directory(card(d))) << d;
    for (const auto& a : c.absent) EXPECT_FALSE(fs::exists(card(a))) << a;
    std::string text = consoleText();
    // The whole console is printed on failure to show what was logged in place of the text.
    for (const auto& l : c.logs) EXPECT_NE(text.find(l), std::string::npos) << l << "\n" << text;
    for (const auto& l : c.notLogs) EXPECT_EQ(text.find(l), std::string::npos) << l;
    // Outside "TEMP_" targets, only what the case expects and its folders.
    std::vector<std::string> unexpected;
    // A stray is expected when it is a prefix of an expected file or folder. That admits parent
    // folders: for "MAPPE/ICON_BRANDS/logo.png", both "card/MAPPE/ICON_BRANDS" and the file itself
    // pass.
    for (const std::string& stray : strays()) {
        bool expected = false;
        for (const auto& f : c.files) expected |= ("card/" + f.first).rfind(stray, 0) == 0;
        for (const auto& d : c.dirs) expected |= ("card/" + d).rfind(stray, 0) == 0;
        if (!expected) unexpected.push_back(stray);
    }
    EXPECT_EQ(unexpected, std::vector<std::string>{});
    // A non-zero start shows that GetProgression writes 0 and returns -1, so no case leaves the
    // extractor marked as running.
    unsigned long long bytes = 1;
    EXPECT_EQ(C_UNTGZ::GetInstance()->GetProgression(bytes), -1);
    EXPECT_EQ(bytes, 0u);
}

// Test names are the labels, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Untgz, ArchiveTable, ::testing::ValuesIn(archiveCases()),
                         [](const ::testing::TestParamInfo<ArchiveCase>& info) {
                             return std::string(info.param.label);
                         });

// ---- Parameters and listing ---------------------------------------------------

TEST_F(UntgzTest, ParameterErrors) {
    // Four bad calls, one per parameter; none creates anything.
    C_UNTGZ* u = C_UNTGZ::GetInstance();
    EXPECT_EQ(u->Untar(nullptr, kDest, 0, 1), -1);
    EXPECT_EQ(u->Untar(kArchive, nullptr, 0, 1), -1);
    // verbose only takes 0 or 1 here, so 2 is refused.
    EXPECT_EQ(u->Untar(kArchive, kDest, 2, 1), -1);
    // absPath -1 is refused the same way.
    EXPECT_EQ(u->Untar(kArchive, kDest, 0, -1), -1);
    std::string text = consoleText();
    EXPECT_NE(text.find("(Untar): parameters error (m_tar_file = '"), std::string::npos);
    EXPECT_NE(text.find("(Untar): End Untar, returned value : -1\n"), std::string::npos);
    EXPECT_NE(text.find("(Untar): parameter error (p_verbose == 2)\n"), std::string::npos);
    EXPECT_NE(text.find("(Untar): parameter error (p_abs_path == -1)\n"), std::string::npos);
    // The two null-path calls end with "End Untar"; the flag errors do not.
    size_t ends = 0;
    // The two null-path calls each log the end of Untar; the two flag errors return without it,
    // giving exactly two.
    for (const auto& l : console()) ends += l.find("End Untar") != std::string::npos;
    EXPECT_EQ(ends, 2u);
}

// A rule that cannot be judged would let every entry through.
TEST_F(UntgzTest, EntryRuleParameterErrors) {
    // A valid archive, so any -1 below comes from the rule parameters alone.
    writeArchive(tarw::gzip(basicTar()));
    // Forty characters, longer than the rule folder may be.
    const std::string longName(40, 'F');
    const struct {
        t_untgz_entry_rule rule;
        const char* folder;
        const char* log;
    } rows[] = {
        {UNTGZ_ENTRY_UNDER_FOLDER, nullptr,
         "(Untar): parameter error (entry rule folder '(null)')\n"},
        {UNTGZ_ENTRY_UNDER_FOLDER, "", "(Untar): parameter error (entry rule folder '')\n"},
        {UNTGZ_ENTRY_UNDER_FOLDER, "040/A", "entry rule folder '040/A'"},
        {UNTGZ_ENTRY_UNDER_FOLDER, "040\\A", "entry rule folder '040\\A'"},
        {UNTGZ_ENTRY_UNDER_FOLDER, "..", "entry rule folder '..'"},
        {UNTGZ_ENTRY_UNDER_FOLDER, longName.c_str(), "entry rule folder 'FFFF"},
        {static_cast<t_untgz_entry_rule>(7), "040", "(Untar): parameter error (entry rule == 7)\n"},
    };
    // Each bad rule must fail the call and name what was wrong in the log.
    for (const auto& r : rows) {
        EXPECT_EQ(untarWithRule(r.rule, r.folder), -1) << r.log;
        EXPECT_TRUE(logged(r.log)) << r.log;
    }
    // No refused call wrote anything.
    EXPECT_FALSE(fs::exists(card("MAPPE/TEMP_040")));
    // Nothing was left claimed.
    EXPECT_EQ(untarWithRule(UNTGZ_ENTRY_UNDER_FOLDER, "040"), 0);
    // The later good call works, showing the refused calls left the extractor usable.
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040/A.DAT")), pattern(600));
}

// A refused rule-bound run is followed by runs without a rule: the rule must not stay with the
// singleton.
TEST_F(UntgzTest, EntryRuleHoldsForOneExtractionOnly) {
    writeArchive(tarw::gzip(tarw::Writer().file("041/A.DAT", "a").finish()));
    EXPECT_EQ(untarWithRule(UNTGZ_ENTRY_UNDER_FOLDER, "040"), -1);
    // The rule refused 041/A.DAT before writing it.
    EXPECT_FALSE(fs::exists(card("MAPPE/TEMP_041/A.DAT")));
    // The same archive without a rule extracts 041.
    EXPECT_EQ(untar(), 0);
    EXPECT_EQ(readHost(card("MAPPE/TEMP_041/A.DAT")), "a");
    // The exported C function, which passes no rule, also succeeds on the same archive.
    EXPECT_EQ(::Untar(kArchive, kDest, 0, 1), 0);
}

// 14 + 250 = 264 characters of destination is refused as a parameter error, not cut to fit.
TEST_F(UntgzTest, OverlongDestinationRefusedNotCut) {
    writeArchive(tarw::gzip(basicTar()));
    std::string dest = "/sdhc:0/MAPPE/" + std::string(250, 'D');
    EXPECT_EQ(untar(0, 1, dest.c_str()), -1);
    EXPECT_TRUE(logged("parameter error (path too long"));
    // No cut-down destination was created anywhere on the card.
    EXPECT_EQ(strays(), std::vector<std::string>{});
}

// No archive was written, so opening it fails and the log quotes the gzopen error.
TEST_F(UntgzTest, MissingArchive) {
    EXPECT_EQ(untar(), -1);
    EXPECT_TRUE(
        logged("(DoUnArchive): gzopen (/bd0/DATA/MAPPE/040/040.BIN) : ERROR (errno = 0x2) \n"));
}

// verbose 1: each entry is listed with a type letter and its size in bytes and tape blocks, and
// files are still extracted.
TEST_F(UntgzTest, ListingMode) {
    writeArchive(tarw::gzip(tarw::Writer()
                                .dir("040/")
                                .file("040/A.DAT", pattern(600))
                                .file("040/B.DAT", "")
                                .file("040/C.DAT", "c")
                                .add([] {
                                    // A link without a target, listed and then ignored.
                                    tarw::Entry l = tarw::entry("040/L", "", '2');
                                    return l;
                                }())
                                .finish()));
    EXPECT_EQ(untar(1), 0);
    std::vector<std::string> lines = console();
    // True when the first occurrence of s in some line ends that line, so a longer line merely
    // containing s does not count.
    auto has = [&](const std::string& s) {
        for (const auto& l : lines)
            if (l.find(s) != std::string::npos && l.find(s) + s.size() == l.size()) return true;
        return false;
    };
    EXPECT_TRUE(has("(UntarBlock): d /sdhc:0/MAPPE/TEMP_040/\n"));
    // The " created" note for the new folder is its own line.
    EXPECT_TRUE(has("(UntarBlock):  created\n"));
    EXPECT_TRUE(has("(UntarBlock): - /sdhc:0/MAPPE/TEMP_040/A.DAT\n"));
    // 600 bytes round up to 2 tape blocks of 512; the empty file takes 0, and one byte takes 1, in
    // the singular.
    EXPECT_TRUE(has("(UntarBlock): (600 bytes, 2 tape blocks)\n"));
    EXPECT_TRUE(has("(UntarBlock): (0 bytes, 0 tape blocks)\n"));
    EXPECT_TRUE(has("(UntarBlock): (1 byte, 1 tape block)\n"));
    EXPECT_TRUE(has("(UntarBlock): l /sdhc:0/MAPPE/TEMP_040/L\n"));
    // A link is listed with 'l' and then reported as ignored.
    EXPECT_TRUE(has("(UntarBlock): ignored\n"));
    // Listing does not stop extraction: C.DAT is written.
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040/C.DAT")), "c");
}

// A folder already on the card is reported as " ignored" in the listing, and the run still
// succeeds.
TEST_F(UntgzTest, ExistingFolderIsIgnoredInListing) {
    fs::create_directories(card("MAPPE/TEMP_040"));
    writeArchive(tarw::gzip(tarw::Writer().dir("040/").finish()));
    EXPECT_EQ(untar(1), 0);
    EXPECT_TRUE(logged("(UntarBlock):  ignored\n"));
}

TEST_F(UntgzTest, LogsOfOneExtraction) {
    // A plain silent run, so only its fixed messages appear.
    writeArchive(tarw::gzip(basicTar()));
    EXPECT_EQ(untar(), 0);
    std::string text = consoleText();
    for (const char* l :
         {"(Untar Version 'KOVA_PLUS_1.06'): Begin Untar '/bd0/DATA/MAPPE/040/040.BIN' to "
          "'/sdhc:0/MAPPE/TEMP_'\n",
          "(Untar): call DoUnArchive()\n", "(Untar): End Untar, returned value : 0\n"})
        EXPECT_NE(text.find(l), std::string::npos) << l;
    // This message would appear if the writer semaphore were missing.
    EXPECT_EQ(text.find("m_sem_write is NULL"), std::string::npos);
    // The writer recorded after a normal end is 0, no task: one delay, no more.
    size_t delays = 0;
    // Counts lines with this exact delay message; exactly one is expected.
    for (const auto& l : console())
        delays += l.find("(Untar): taskDelay(50)\n") != std::string::npos;
    EXPECT_EQ(delays, 1u);
}

// No extraction has run in this test; 77 shows the count is overwritten with 0 even when -1 is
// returned.
TEST_F(UntgzTest, ProgressionOutsideExtraction) {
    unsigned long long bytes = 77;
    EXPECT_EQ(C_UNTGZ::GetInstance()->GetProgression(bytes), -1);
    EXPECT_EQ(bytes, 0u);
}

// The C entry point logs its own start, success and failure lines around the class call.
TEST_F(UntgzTest, ExportedFunction) {
    writeArchive(tarw::gzip(basicTar()));
    EXPECT_EQ(::Untar(kArchive, kDest, 0, 1), 0);
    EXPECT_TRUE(logged("(extern 'C' - Untar '/bd0/DATA/MAPPE/040/040.BIN'): Done \n"));
    EXPECT_TRUE(logged("->Untar ('/bd0/DATA/MAPPE/040/040.BIN', '/sdhc:0/MAPPE/TEMP_')\n"));
    // A missing archive makes the C function return -1 and log its ERROR form.
    EXPECT_EQ(::Untar("/bd0/NONE.BIN", kDest, 0, 1), -1);
    EXPECT_TRUE(logged("(extern 'C' - Untar '/bd0/NONE.BIN'): ERROR \n"));
}

TEST_F(UntgzTest, ManyBlocksExtractIntact) {
    // Several 64 KiB hand-offs, entries straddling block boundaries.
    tarw::Writer w;
    // Kept to compare each extracted file with what was archived.
    std::vector<std::string> data;
    for (int i = 0; i < 12; ++i) {
        // Sizes of 40000 to 110000 bytes, most above 65536, so entries span the 64 KiB hand-offs.
        // Noise and pattern data alternate, so both incompressible and compressible data are
        // covered.
        data.push_back(i % 2 ? tarw::noise(40000 + i * 7001, i) : pattern(70000 + i * 333, i));
        w.file("040/F" + std::to_string(i) + ".DAT", data.back());
    }
    writeArchive(tarw::gzip(w.finish()));
    EXPECT_EQ(untar(), 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(readHost(card("MAPPE/TEMP_040/F" + std::to_string(i) + ".DAT")), data[i]) << i;
}

// The first member holds the folder header and A.DAT's header (2 × 512 bytes), so the member
// boundary falls just before A.DAT's data.
TEST_F(UntgzTest, ConcatenatedMembersAndTrailingBytes) {
    std::string tar = basicTar();
    std::string gz = tarw::gzip(tar.substr(0, 1024)) + tarw::gzip(tar.substr(1024)) + "junk";
    writeArchive(gz);
    // The "junk" after the last member must not fail the run.
    EXPECT_EQ(untar(), 0);
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040/A.DAT")), pattern(600));
}

TEST_F(UntgzTest, FileThatCannotBeCreatedEndsTheExtraction) {
    // A plain file where the folder should be: A.DAT cannot be created.
    std::ofstream(card("MAPPE/TEMP_BAD")) << "x";
    // BAD/A.DAT needs TEMP_BAD as a folder, but it is a file, so creating A.DAT fails and the run
    // stops before 040/B.DAT.
    writeArchive(tarw::gzip(
        tarw::Writer().file("BAD/A.DAT", pattern(600)).file("040/B.DAT", pattern(100)).finish()));
    EXPECT_EQ(untar(), -1);
    EXPECT_TRUE(logged("(CreatePath): fopen (/sdhc:0/MAPPE/TEMP_BAD/A.DAT) : ERROR (errno = 0x"))
        << consoleText();
    // A failed creation is also reported as a write task error.
    EXPECT_TRUE(logged("write task error!!"));
    // The file after the failure is never created.
    EXPECT_FALSE(fs::exists(card("MAPPE/TEMP_040/B.DAT")));
}

// A plain file where the first entry's folder must go.
TEST_F(UntgzTest, FolderInTheWayEndsTheExtraction) {
    std::ofstream(card("MAPPE/TEMP_040")) << "x";
    writeArchive(tarw::gzip(basicTar()));
    // The failed mkdir ends the run, as the log shows.
    EXPECT_EQ(untar(), -1);
    EXPECT_TRUE(logged("(UntarBlock): mkdir (/sdhc:0/MAPPE/TEMP_040/) : ERROR (errno = 0x11)"))
        << consoleText();
    // The file in the way is left untouched.
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040")), "x");
}

// 140 small files, all refused: the very first creation fails and ends the run.
TEST_F(UntgzTest, ReadOnlyCardEndsTheExtraction) {
    ASSERT_TRUE(platform::setDeviceReadOnly("/sdhc:0", true));
    tarw::Writer w;
    for (int i = 0; i < 140; ++i) w.file("040/F" + std::to_string(i) + ".DAT", pattern(100, i));
    writeArchive(tarw::gzip(w.finish()));
    EXPECT_EQ(untar(), -1);
    EXPECT_TRUE(
        logged("(CreatePath): fopen (/sdhc:0/MAPPE/TEMP_040/F0.DAT) : ERROR (errno = 0x1E)"))
        << consoleText();
    // Not even the folder remains.
    EXPECT_FALSE(fs::exists(card("MAPPE/TEMP_040")));
}

// 200 KiB of room for a 1 MiB file, so a write fails partway through.
TEST_F(UntgzTest, WriteFailureIsReported) {
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 200 * 1024));
    writeArchive(tarw::gzip(tarw::Writer().file("040/BIG.DAT", pattern(1 << 20)).finish()));
    EXPECT_EQ(untar(), -1);
    // The failed fwrite is logged with the file's path.
    EXPECT_TRUE(logged("fwrite (/sdhc:0/MAPPE/TEMP_040/BIG.DAT) : ERROR (errno = 0x1C)"))
        << consoleText();
    // A write failure is also reported as a write task error.
    EXPECT_TRUE(logged("write task error!!"));
}

// ---- Work done from other tasks during an extraction -----------------------

struct TaskCall {
    // The work to run in the other task.
    std::function<void()> body;
    // Given by runTaskCall once body has returned.
    SEM_ID done = nullptr;
};

// Task entry point: runs the body, then signals the waiting thread.
int runTaskCall(TaskCall* call) {
    call->body();
    semGive(call->done);
    // Returns once the body is done; the caller waits for this task to exit.
    return 0;
}

// Runs body in a task of its own and waits for it.
void inOtherTask(std::function<void()> body) {
    // Lives on the caller's stack while the task runs, which is why the caller waits until the
    // task is gone.
    TaskCall call;
    call.body = std::move(body);
    // Starts empty, so semTake below blocks until runTaskCall gives it.
    call.done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    ASSERT_NE(call.done, nullptr);
    // The TaskCall is passed by address through the spawn argument.
    int tid = taskSpawn("tUntgzTest", 100, VX_FP_TASK, 20000, (FUNCPTR)runTaskCall,
                        (_Vx_usr_arg_t)&call, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The ASSERTs return from this function on failure and skip the wait.
    ASSERT_NE(tid, ERROR);
    // The body has finished once the semaphore can be taken.
    ASSERT_EQ(semTake(call.done, WAIT_FOREVER), OK);
    while (taskIdVerify(tid) == OK) taskDelay(0);
    // Deleted only after the task has exited, so runTaskCall is no longer using it or call.
    semDelete(call.done);
}

// Holds the test's lambda, which m_block_hook, being a plain function pointer, cannot.
std::function<void(int)> g_hook;
// The pointer installed as m_block_hook; it forwards the loop number to g_hook.
void hookTrampoline(int loop) { g_hook(loop); }

// Tests that act between blocks through m_block_hook, while an extraction is running.
class UntgzHookTest : public UntgzTest {
  protected:
    // The static hook is cleared before g_hook, so no call reaches an empty function, and before
    // the base teardown removes the devices.
    void TearDown() override {
        C_UNTGZ::m_block_hook = nullptr;
        g_hook = nullptr;
        UntgzTest::TearDown();
    }
    // g_hook is set before the trampoline is installed, so the first call already finds the
    // lambda.
    void onBlock(std::function<void(int)> f) {
        g_hook = std::move(f);
        C_UNTGZ::m_block_hook = hookTrampoline;
    }
    // One 1 MiB file: many 64 KiB blocks, still inside the file after the first.
    std::string big_ = pattern(1 << 20, 5);
};

// After the second block, another task reads the progress and cancels; extraction stops at that
// block with exactly the bytes written so far.
TEST_F(UntgzHookTest, CancelFromAnotherTaskStopsAtTheBlock) {
    writeArchive(tarw::gzip(tarw::Writer().file("040/BIG.DAT", big_).finish()));
    // Starts at 1 so a cancel that never ran cannot pass for 0.
    int cancelResult = 1;
    unsigned long long seen = 0;
    onBlock([&](int loop) {
        // Loop n is reported after n blocks, so 2 means two blocks are done.
        if (loop != 2) return;
        inOtherTask([&] {
            C_UNTGZ::GetInstance()->GetProgression(seen);
            cancelResult = C_UNTGZ::GetInstance()->CancelUntar();
        });
    });
    // A cancelled run fails.
    EXPECT_EQ(untar(), -1);
    // The cancel itself succeeded.
    EXPECT_EQ(cancelResult, 0);
    // Two blocks: one header and 255 data blocks.
    EXPECT_EQ(seen, 2u * 65536 - 512);
    std::string text = consoleText();
    EXPECT_NE(text.find("(DoUnArchive): WARNING: Untar stopped by !\n"), std::string::npos);
    EXPECT_NE(text.find("(DoUnArchive): WARNING: Last file might be truncated!\n"),
              std::string::npos);
    EXPECT_NE(text.find("(Untar): End Untar, returned value : -1\n"), std::string::npos);
    // The cut file holds exactly the first 2 × 65536 - 512 = 130560 bytes of the data and nothing
    // more.
    std::string partial = readHost(card("MAPPE/TEMP_040/BIG.DAT"));
    EXPECT_EQ(partial, big_.substr(0, 2 * 65536 - 512));
}

// After the first block, another task tries a second Untar and reads the progress. The second call
// is refused, while the first run finishes whole.
TEST_F(UntgzHookTest, SecondExtractionWhileRunningIsRefused) {
    writeArchive(tarw::gzip(tarw::Writer().file("040/BIG.DAT", big_).finish()));
    int second = 1;
    int progression = 1;
    unsigned long long bytes = 0;
    onBlock([&](int loop) {
        // After the first block: 65536 bytes less the 512-byte header.
        if (loop != 1) return;
        inOtherTask([&] {
            // A different destination, so any work this call did would show as OTHER_040.
            second = C_UNTGZ::GetInstance()->Untar(kArchive, "/sdhc:0/MAPPE/OTHER_", 0, 1);
            progression = C_UNTGZ::GetInstance()->GetProgression(bytes);
        });
    });
    // The running extraction is not disturbed.
    EXPECT_EQ(untar(), 0);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(progression, 0);
    EXPECT_EQ(bytes, 65536u - 512);
    EXPECT_TRUE(logged("(Untar): Untar already in use!!\n"));
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040/BIG.DAT")), big_);
    // The refused call created nothing.
    EXPECT_FALSE(fs::exists(card("MAPPE/OTHER_040")));
}

// Releasing the singleton from another task fails while it works, and succeeds once it is idle. A
// later use builds a new one.
TEST_F(UntgzHookTest, ReleaseKeepsARunningExtractorAndFreesAnIdleOne) {
    writeArchive(tarw::gzip(tarw::Writer().file("040/BIG.DAT", big_).finish()));
    int released = 0;
    onBlock([&](int loop) {
        // Released from another task while the first block is handed over.
        if (loop == 1) inOtherTask([&] { released = C_UNTGZ::ReleaseInstance(); });
    });
    // The refused release did not disturb the running extraction.
    EXPECT_EQ(untar(), 0);
    EXPECT_EQ(released, -1);
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040/BIG.DAT")), big_);

    // Cleared so the later run does not try to release its instance again.
    C_UNTGZ::m_block_hook = nullptr;
    // Idle now, so the release deletes the instance and clears m_pInstance.
    EXPECT_EQ(C_UNTGZ::ReleaseInstance(), 0);
    EXPECT_EQ(C_UNTGZ::m_pInstance, nullptr);
    EXPECT_TRUE(logged("(~C_UNTGZ)\n"));
    // Releasing when no instance exists also returns 0.
    EXPECT_EQ(C_UNTGZ::ReleaseInstance(), 0);
    // The next use makes a new one that works.
    fs::remove_all(card("MAPPE/TEMP_040"));
    // GetInstance builds a fresh instance, and it extracts the whole file.
    EXPECT_EQ(untar(), 0);
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040/BIG.DAT")), big_);
}

// The medium disappears after the first block. Reading fails, and the cut file ends at a block
// boundary with a correct prefix.
TEST_F(UntgzHookTest, MediumRemovedDuringExtraction) {
    // Incompressible data, so that the reader must go back to the medium.
    std::string noisy = tarw::noise(3 << 20, 9);
    // Three MiB of incompressible data, far more than one 64 KiB block.
    writeArchive(tarw::gzip(tarw::Writer().file("040/BIG.DAT", noisy).finish()));
    onBlock([&](int loop) {
        // The device is put back after untar returns.
        if (loop == 1) platform::setDevicePresent("/bd0", false);
    });
    EXPECT_EQ(untar(), -1);
    platform::setDevicePresent("/bd0", true);
    EXPECT_TRUE(logged("gzread error (errno = 0x13)"));
    EXPECT_TRUE(logged("WARNING: Last file might be truncated!"));
    // Content read before the removal must match the start of the data exactly.
    std::string partial = readHost(card("MAPPE/TEMP_040/BIG.DAT"));
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), noisy.size());
    EXPECT_EQ(partial, noisy.substr(0, partial.size()));
    // Every block handed to a writer was finished before the file was closed.
    EXPECT_EQ((partial.size() + 512) % 65536, 0u) << partial.size();
}

// Each entry is 512 bytes of header and 65024 of data, exactly 65536, so block n holds file n
// whole.
TEST_F(UntgzHookTest, CardRemovedBetweenFiles) {
    // Each file fills one 64 KiB block with its header: the card goes away
    // after the first file is complete and before the second is created.
    tarw::Writer w;
    // Eight files, so the run is well inside the archive when the card goes.
    for (int i = 0; i < 8; ++i)
        w.file("040/F" + std::to_string(i) + ".DAT", pattern(65536 - 512, i));
    writeArchive(tarw::gzip(w.finish()));
    onBlock([&](int loop) {
        // After the first block F0 is complete; F1's creation meets the missing card.
        if (loop == 1) platform::setDevicePresent("/sdhc:0", false);
    });
    EXPECT_EQ(untar(), -1);
    platform::setDevicePresent("/sdhc:0", true);
    EXPECT_TRUE(
        logged("(CreatePath): fopen (/sdhc:0/MAPPE/TEMP_040/F1.DAT) : ERROR (errno = 0x13)"))
        << consoleText();
    // The file finished before the removal is whole.
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040/F0.DAT")), pattern(65536 - 512, 0));
    // The failed creation leaves no file.
    EXPECT_FALSE(fs::exists(card("MAPPE/TEMP_040/F1.DAT")));
}

// Each entry takes 512 + 1024 = 1536 bytes, about 42 to a 64 KiB block. Each writer therefore
// creates dozens of files while the reader fails, and the run must wait for it.
TEST_F(UntgzHookTest, ReadErrorWaitsForTheWriter) {
    // Many small incompressible files: each block keeps its writer busy with
    // dozens of creations while the reader meets the removed medium.
    tarw::Writer w;
    std::vector<std::string> data;
    // Different seeds give each file its own content.
    for (int i = 0; i < 3000; ++i) {
        data.push_back(tarw::noise(1000, 100 + i));
        w.file("040/F" + std::to_string(i) + ".DAT", data.back());
    }
    writeArchive(tarw::gzip(w.finish()));
    onBlock([&](int loop) {
        if (loop == 1) platform::setDevicePresent("/bd0", false);
    });
    // The read failure ends the run with -1.
    EXPECT_EQ(untar(), -1);
    platform::setDevicePresent("/bd0", true);
    EXPECT_TRUE(logged("gzread error (errno = 0x13)"));
    // Files come complete in archive order; only the last one reached may be cut.
    int complete = 0, partial = 0;
    // Files are checked in archive order; the first missing one ends the scan.
    for (int i = 0; i < 3000; ++i) {
        fs::path p = card("MAPPE/TEMP_040/F" + std::to_string(i) + ".DAT");
        if (!fs::exists(p)) break;
        std::string got = readHost(p);
        // A whole file after a cut one would mean files were written out of order.
        if (got == data[i]) {
            EXPECT_EQ(partial, 0) << i;
            ++complete;
        } else {
            // A cut file must be a correct prefix of its data.
            EXPECT_EQ(got, data[i].substr(0, got.size())) << i;
            ++partial;
        }
    }
    // Some files were finished before the failure, at most one was cut, and not all 3000 were
    // reached.
    EXPECT_GT(complete, 0);
    EXPECT_LE(partial, 1);
    EXPECT_LT(complete, 3000);
}

// The progress counts only file data: 600 for A.DAT and 0 for B.DAT, no headers or folders.
TEST_F(UntgzHookTest, ProgressionCountsTheBytesOfTheFiles) {
    // Zero blocks after the entries make a second 64 KiB block, so the count
    // can be read between the two.
    writeArchive(tarw::gzip(basicTar() + std::string(1 << 17, '\0')));
    // Starts at 1 so a call that never ran cannot pass for 0.
    int result = 1;
    unsigned long long bytes = 0;
    onBlock([&](int loop) {
        // Read from another task between the two blocks.
        if (loop == 1) inOtherTask([&] { result = C_UNTGZ::GetInstance()->GetProgression(bytes); });
    });
    EXPECT_EQ(untar(), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes, 600u);
    EXPECT_EQ(readHost(card("MAPPE/TEMP_040/A.DAT")), pattern(600));
    EXPECT_TRUE(fs::is_regular_file(card("MAPPE/TEMP_040/B.DAT")));
}

// Counts the tasks spawned during one run: one writer per block.
TEST_F(UntgzHookTest, OneWriterTaskPerBlock) {
    writeArchive(tarw::gzip(tarw::Writer().file("040/BIG.DAT", big_).finish()));
    // Measured from here, so tasks from earlier tests are not counted.
    uint64_t before = platform::tasksSpawned();
    EXPECT_EQ(untar(), 0);
    // 1 MiB + header + two zero blocks: 17 blocks, the last one partly filled.
    EXPECT_EQ(platform::tasksSpawned() - before, 17u);
}

// One hook call per block except the last: 17 blocks give 16 calls.
TEST_F(UntgzHookTest, HookRunsBetweenBlocksNotAfterTheLast) {
    writeArchive(tarw::gzip(tarw::Writer().file("040/BIG.DAT", big_).finish()));
    int calls = 0;
    // The loop number does not matter here; only the calls are counted.
    onBlock([&](int) { ++calls; });
    EXPECT_EQ(untar(), 0);
    // 1 MiB + header + two zero blocks, in 64 KiB pieces; no hook on the last one.
    EXPECT_EQ(calls, 16);
}

}  // namespace
