/*
 * Checks that a card holds what a medium would install. For each chosen country, it compares
 * archive entries and plain files with the card's MAPPE/<cid> folder. It then checks the main
 * descriptor's common and shared files, and finally looks for TEMP_ and OLD_ leftovers in MAPPE.
 * Per folder, Findings collects each expected name under its upper-cased key with its problem,
 * findExtras adds anything else present, and report turns every non-empty problem into a
 * Difference. A ProgressMeter sized by bytesToCompare is advanced by each check with the medium
 * bytes it covers, so both must count the same files.
 */
#include <medium/card_verifier.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <vector>

#include "archive_reader.h"
#include "country_files.h"
#include "host_files.h"
#include "medium_reader.h"
#include "side_file.h"

namespace fs = std::filesystem;

namespace medium {

namespace {

/* The share of the medium's bytes compared, told when its whole percent grows. */
class ProgressMeter {
  public:
    // Keeps only a reference to p_report, so the function must outlive the meter; verifyCard
    // passes its options' callback, which does.
    ProgressMeter(const std::function<void(int)>& p_report, std::uint64_t p_total)
        : m_report(p_report), m_total(p_total) {}

    void advance(std::uint64_t p_bytes) {
        m_done += p_bytes;
        // With a total of zero, nothing is reported until finish. Clamping at m_total caps an
        // overshoot at 100; for example, 150 of 200 bytes gives 75.
        if (m_total > 0) {
            tell(static_cast<int>(std::min(m_done, m_total) * 100 / m_total));
        }
    }

    void finish() { tell(100); }

  private:
    void tell(int p_percent) {
        // Only rises are passed on. Because m_last starts at -1, the first call reports even 0,
        // while repeated or lower percents are swallowed.
        if (m_report && p_percent > m_last) {
            m_last = p_percent;
            m_report(p_percent);
        }
    }

    const std::function<void(int)>& m_report;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    int m_last = -1;
};

std::uint64_t sizeOf(const fs::path& p_file) {
    std::error_code l_error;
    const std::uintmax_t l_size = fs::file_size(p_file, l_error);
    // A missing or unreadable file counts as zero bytes instead of failing the check.
    return l_error ? 0 : static_cast<std::uint64_t>(l_size);
}

/* What a folder of the card must hold: by name without case, the name as
 * expected and what is wrong with the card's copy ("" when nothing). */
using Findings = std::map<std::string, std::pair<std::string, std::string>>;

void note(Findings& p_findings, const std::string& p_name, const std::string& p_what) {
    // Keyed by the upper-cased name, so a card file that differs only in case matches. A later
    // note for the same name replaces the earlier one.
    p_findings[upper(p_name)] = {p_name, p_what};
}

/* The extractor creates the folders of a file's path whether or not the
 * archive has entries for them. */
void noteParents(Findings& p_findings, const std::string& p_name, const fs::path& p_card) {
    // For "a/b/c", checks "a" and then "a/b". Folders that are already noted keep their existing
    // finding.
    for (std::size_t l_slash = p_name.find('/'); l_slash != std::string::npos;
         l_slash = p_name.find('/', l_slash + 1)) {
        const std::string l_folder = p_name.substr(0, l_slash);
        if (p_findings.find(upper(l_folder)) == p_findings.end()) {
            std::error_code l_error;
            note(p_findings, l_folder,
                 fs::is_directory(findNoCase(p_card, l_folder), l_error) ? "" : "missing");
        }
    }
}

/* Compares the current archive entry with a card file, byte for byte. */
std::string compareEntry(ArchiveReader& p_reader, const ArchiveEntry& p_entry,
                         const fs::path& p_file) {
    std::error_code l_error;
    if (!fs::is_regular_file(p_file, l_error)) {
        return "missing";
    }
    // Unequal sizes settle the answer without reading either file.
    if (fs::file_size(p_file, l_error) != p_entry.size) {
        return "differs";
    }
    std::ifstream l_in(p_file, std::ios::binary);
    std::vector<char> l_expected(1 << 16);
    std::vector<char> l_actual(1 << 16);
    // Reads the entry in 64 KiB pieces and the card file in step with it, returning at the first
    // short read or differing byte.
    for (std::size_t l_read; (l_read = p_reader.read(l_expected.data(), l_expected.size())) > 0;) {
        l_in.read(l_actual.data(), static_cast<std::streamsize>(l_read));
        if (static_cast<std::size_t>(l_in.gcount()) != l_read ||
            !std::equal(l_expected.begin(), l_expected.begin() + static_cast<long>(l_read),
                        l_actual.begin())) {
            return "differs";
        }
    }
    return "";
}

std::string compareFile(const fs::path& p_expected, const fs::path& p_actual) {
    std::error_code l_error;
    if (!fs::is_regular_file(p_actual, l_error)) {
        return "missing";
    }
    // The card copy is checked first, so a file missing on both sides reports "missing".
    if (!fs::is_regular_file(p_expected, l_error)) {
        return "cannot be read on the medium";
    }
    return sameBytes(p_expected, p_actual) ? "" : "differs";
}

/* Notes the files and folders an archive puts under p_prefix ("040/"), checked against p_card. */
void checkArchive(const fs::path& p_archive, const std::string& p_prefix, const fs::path& p_card,
                  Findings& p_findings, ProgressMeter& p_progress) {
    std::uint64_t l_counted = 0;
    try {
        ArchiveReader l_reader(p_archive.string());
        for (ArchiveEntry l_entry; l_reader.next(l_entry);) {
            // Advances by however much bytesRead has grown since the last entry. The min keeps the
            // subtraction from wrapping if the value were ever below what was already counted.
            p_progress.advance(l_reader.bytesRead() - std::min(l_counted, l_reader.bytesRead()));
            l_counted = std::max(l_counted, l_reader.bytesRead());
            // Skips, case-blind, entries outside the prefix and the prefix's own folder entry,
            // such as "040/" itself.
            if (l_entry.name.size() <= p_prefix.size() ||
                upper(l_entry.name.substr(0, p_prefix.size())) != upper(p_prefix)) {
                continue;
            }
            const std::string l_name = l_entry.name.substr(p_prefix.size());
            const fs::path l_file = findNoCase(p_card, l_name);
            noteParents(p_findings, l_name, p_card);
            std::error_code l_error;
            if (l_entry.folder) {
                note(p_findings, l_name, fs::is_directory(l_file, l_error) ? "" : "missing");
            } else {
                // compareEntry reads this entry's data through the reader, so it must run before
                // next is called again.
                note(p_findings, l_name, compareEntry(l_reader, l_entry, l_file));
            }
        }
    } catch (const Error& l_damaged) {
        // A damaged archive becomes one finding named after the archive file; entries noted before
        // the failure are kept.
        note(p_findings, p_archive.filename().string(),
             std::string("archive on the medium unreadable: ") + l_damaged.what());
    }
    // Tops the meter up to the archive's file size, so the share bytesToCompare counted for it is
    // reached even when reading stopped early.
    p_progress.advance(sizeOf(p_archive) - std::min(l_counted, sizeOf(p_archive)));
}

/* Adds "extra" for every file or folder under p_folder that p_findings does not name. */
void findExtras(const fs::path& p_folder, Findings& p_findings) {
    std::error_code l_error;
    // An error while opening or stepping through the walk ends it quietly, and the findings
    // gathered so far stay.
    for (fs::recursive_directory_iterator l_it(p_folder, l_error), l_end; !l_error && l_it != l_end;
         l_it.increment(l_error)) {
        // Uses names relative to p_folder with "/" separators, the same form that notes are keyed
        // by.
        const std::string l_name = l_it->path().lexically_relative(p_folder).generic_string();
        if (p_findings.find(upper(l_name)) == p_findings.end()) {
            note(p_findings, l_name, "extra");
        }
    }
}

void report(const Findings& p_findings, const std::string& p_cid, const std::string& p_folder,
            std::vector<Difference>& p_out) {
    for (const auto& l_finding : p_findings) {
        if (!l_finding.second.second.empty()) {
            // The reported path is the folder prefix plus the name as it was first noted.
            p_out.push_back({p_cid, p_folder + l_finding.second.first, l_finding.second.second});
        }
    }
}

std::string readText(const fs::path& p_file) {
    std::error_code l_error;
    return fs::is_regular_file(p_file, l_error) ? readFile(p_file) : "";
}

/* The folder an interrupted upgrade left instead of the country's own; "" when none. */
std::string leftInsteadOf(const fs::path& p_card, const std::string& p_cid) {
    std::error_code l_error;
    // TEMP_ is tried before OLD_, so when both exist the TEMP_ folder is named.
    for (const char* l_prefix : {"TEMP_", "OLD_"}) {
        std::string l_name = "MAPPE/" + std::string(l_prefix) + p_cid;
        if (fs::is_directory(findNoCase(p_card, l_name), l_error)) {
            return l_name;
        }
    }
    return "";
}

void checkCountry(const MediumContent& p_medium, const MediumCountry& p_country,
                  const fs::path& p_medium_folder, const fs::path& p_card,
                  std::vector<Difference>& p_out, ProgressMeter& p_progress) {
    const std::string l_folder_name = "MAPPE/" + p_country.cid + "/";
    const fs::path l_folder = findNoCase(p_card, l_folder_name);
    std::error_code l_error;
    // Without the country folder, nothing inside it is checked; its absence is the country's only
    // difference.
    if (!fs::is_directory(l_folder, l_error)) {
        const std::string l_left = leftInsteadOf(p_card, p_country.cid);
        p_out.push_back({p_country.cid, l_folder_name,
                         l_left.empty() ? "missing" : "missing (only " + l_left + " is there)"});
        return;
    }
    Findings l_findings;
    for (const DescriptorElement& l_element : p_country.elements) {
        const fs::path l_source = findNoCase(p_medium_folder, l_element.path);
        if (hasArchiveExtension(l_element.fileName())) {
            // Archive entries carry the CID as their first folder, such as "040/" for CID 040.
            // That prefix is stripped before the name is looked up under the country folder.
            checkArchive(l_source, p_country.cid + "/", l_folder, l_findings, p_progress);
        } else {
            // Plain files are compared flat, by file name only, in the country folder.
            note(l_findings, l_element.fileName(),
                 compareFile(l_source, findNoCase(l_folder, l_element.fileName())));
            p_progress.advance(sizeOf(l_source));
        }
    }
    // Written by the plugin itself after the copy, from the medium's version file.
    const auto l_line = p_medium.versions.find(p_country.cid);
    // The card's CD_VER.NAV must equal what cardVersionFile builds from this CID's line in the
    // medium's version file. A CID without such a line is reported as missing there.
    std::string l_version_file_finding = "missing on the medium's version file";
    if (l_line != p_medium.versions.end()) {
        const VersionLine& l_values = l_line->second;
        Country l_country;
        l_country.cid = p_country.cid;
        l_country.name = l_values.name;
        l_country.provider = l_values.provider;
        l_country.date = l_values.date;
        l_country.quarter = l_values.quarter;
        l_country.year = l_values.year;
        const fs::path l_card_file = findNoCase(l_folder, "CD_VER.NAV");
        l_version_file_finding = !fs::is_regular_file(l_card_file, l_error) ? "missing"
                                 : readText(l_card_file) == cardVersionFile(l_country)
                                     ? ""
                                     : "differs from the medium's version file";
    }
    // Noted before findExtras runs, so the card's version file is never reported as extra.
    note(l_findings, "CD_VER.NAV", l_version_file_finding);
    findExtras(l_folder, l_findings);
    report(l_findings, p_country.cid, l_folder_name, p_out);
}

/* A side file's version as the unit reads it: blanks, a sign, then digits
 * (none: 0), held at the limits of an int. */
int versionNumber(const std::string& p_text) {
    // Example: "  +0042x" skips the blanks and the sign, reads 42, and stops at x. A blank or
    // non-numeric text gives 0.
    std::size_t l_at = p_text.find_first_not_of(" \t\n\v\f\r");
    if (l_at == std::string::npos) {
        return 0;
    }
    const bool l_negative = p_text[l_at] == '-';
    if (p_text[l_at] == '-' || p_text[l_at] == '+') {
        ++l_at;
    }
    long long l_value = 0;
    for (; l_at < p_text.size() && p_text[l_at] >= '0' && p_text[l_at] <= '9'; ++l_at) {
        // Caps the running value at INT_MAX + 1, so long digit runs cannot overflow long long,
        // while "-2147483648" still reaches INT_MIN once the sign is applied.
        l_value = std::min<long long>(l_value * 10 + (p_text[l_at] - '0'), 1LL + INT_MAX);
    }
    l_value = l_negative ? -l_value : l_value;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, l_value)));
}

/* The unit's checksum test of a file against the "CRC" of its own side file. */
bool passesOwnChecksum(const fs::path& p_file, const fs::path& p_side_file) {
    std::string l_text;
    if (!readKey(p_side_file, "CRC", l_text)) {
        return false;
    }
    // Accepts an optional 0x or 0X prefix, then one to eight hex digits; for example, "0x1A2B"
    // gives 0x1A2B. Any other text fails the test.
    std::size_t l_at = l_text.size() >= 2 && l_text[0] == '0' && (l_text[1] | 0x20) == 'x' ? 2 : 0;
    if (l_at == l_text.size() || l_text.size() - l_at > 8 ||
        l_text.find_first_not_of("0123456789abcdefABCDEF", l_at) != std::string::npos) {
        return false;
    }
    std::error_code l_error;
    // At most eight hex digits fit in 32 bits, so the cast keeps the whole parsed value.
    return fs::is_regular_file(p_file, l_error) &&
           fileCrc(p_file) ==
               static_cast<std::uint32_t>(std::stoul(l_text.substr(l_at), nullptr, 16));
}

/* The card's copy of a shared file is what the unit decides: the card's own
 * when its "VER" is newer, or equal and the file passes its side file's
 * checksum; the medium's otherwise. */
void checkSharedFile(const DescriptorElement& p_element, const fs::path& p_medium,
                     const fs::path& p_card, std::vector<Difference>& p_out,
                     ProgressMeter& p_progress) {
    const std::string l_name = p_element.fileName();
    const fs::path l_card_file = findNoCase(p_card, l_name);
    const fs::path l_card_side = findNoCase(p_card, l_name + ".inf");
    const fs::path l_medium_file = findNoCase(p_medium, p_element.path);
    // Counted before any early return, matching bytesToCompare, which counts every shared file
    // that is not a side file.
    p_progress.advance(sizeOf(l_medium_file));
    std::string l_medium_version;
    std::string l_card_version;
    // The result of readKey is not checked; versionNumber reads an empty text as 0.
    readKey(findNoCase(p_medium, p_element.path + ".inf"), "VER", l_medium_version);
    std::error_code l_error;
    if (!fs::is_regular_file(l_card_file, l_error)) {
        p_out.push_back({"", l_name, "missing"});
        return;
    }
    const bool l_side_file = fs::is_regular_file(l_card_side, l_error);
    if (l_side_file && !readKey(l_card_side, "VER", l_card_version)) {
        p_out.push_back({"", l_name + ".inf", "missing or without VER"});
        return;
    }
    // Example: card VER 5 against medium VER 4 is accepted, while 4 against 5 is reported as
    // older. Equal versions are accepted only if the card file passes its own checksum; otherwise
    // the bytes are compared.
    if (l_side_file) {
        const int l_card = versionNumber(l_card_version);
        const int l_medium = versionNumber(l_medium_version);
        if (l_card > l_medium ||
            (l_card == l_medium && passesOwnChecksum(l_card_file, l_card_side))) {
            return;
        }
        if (l_card < l_medium) {
            p_out.push_back({"", l_name,
                             "older (VER " + l_card_version + " on the card, " + l_medium_version +
                                 " on the medium)"});
            return;
        }
    }
    // Reached when the card has no side file, or when versions are equal and the checksum fails.
    // In both cases the file and its side file must match the medium's byte for byte.
    for (const char* l_suffix : {"", ".inf"}) {
        const std::string l_what = compareFile(findNoCase(p_medium, p_element.path + l_suffix),
                                               findNoCase(p_card, l_name + l_suffix));
        if (!l_what.empty()) {
            p_out.push_back({"", l_name + l_suffix, l_what});
        }
    }
}

bool isVersionFile(const std::string& p_tag) {
    // rfind with position 0 is a prefix test: the tag only has to start with one of these.
    return p_tag.rfind("CURR_VERS_NAVI", 0) == 0 || p_tag.rfind("DVD_VER", 0) == 0 ||
           p_tag.rfind("CD_VER", 0) == 0;
}

bool isSharedFile(const std::string& p_tag) {
    return p_tag.rfind("GRUPPO_ROOT", 0) == 0 || p_tag.rfind("DB_DOWNLOAD", 0) == 0;
}

bool isSideFile(const std::string& p_name) {
    // Tests for a case-blind ".inf" ending; a name that is only ".inf" does not count.
    return p_name.size() > 4 && upper(p_name.substr(p_name.size() - 4)) == ".INF";
}

/* Shared files, icon brands and other common files of the main descriptor. */
void checkCommonFiles(const MediumContent& p_medium, const fs::path& p_medium_folder,
                      const fs::path& p_card, std::vector<Difference>& p_out,
                      ProgressMeter& p_progress) {
    for (const DescriptorElement& l_element : p_medium.main) {
        const std::string l_tag = l_element.tag;
        const std::string l_name = l_element.fileName();
        if (isVersionFile(l_tag)) {
            continue;  // the medium's own version files; the card's is written per country
        }
        if (isSharedFile(l_tag)) {
            // A shared file's side file is checked together with its data file in checkSharedFile,
            // so it is skipped here.
            if (!isSideFile(l_name)) {
                checkSharedFile(l_element, p_medium_folder, p_card, p_out, p_progress);
            }
            continue;
        }
        const fs::path l_source = findNoCase(p_medium_folder, l_element.path);
        if (hasArchiveExtension(l_name)) {
            Findings l_findings;
            // Common archives unpack directly under MAPPE with no prefix to strip, and their
            // findings are reported as paths below "MAPPE/".
            checkArchive(l_source, "", findNoCase(p_card, "MAPPE"), l_findings, p_progress);
            report(l_findings, "", "MAPPE/", p_out);
            continue;
        }
        // Icon brand files go into MAPPE; all other common files are expected at the card root.
        const std::string l_target = (l_tag.rfind("ICON_BRANDS", 0) == 0 ? "MAPPE/" : "") + l_name;
        const std::string l_what = compareFile(l_source, findNoCase(p_card, l_target));
        p_progress.advance(sizeOf(l_source));
        if (!l_what.empty()) {
            p_out.push_back({"", l_target, l_what});
        }
    }
}

/* Bytes of the medium that the checks read. */
std::uint64_t bytesToCompare(const MediumContent& p_medium,
                             const std::vector<const MediumCountry*>& p_countries,
                             const fs::path& p_medium_folder) {
    std::uint64_t l_bytes = 0;
    for (const MediumCountry* l_country : p_countries) {
        for (const DescriptorElement& l_element : l_country->elements) {
            l_bytes += sizeOf(findNoCase(p_medium_folder, l_element.path));
        }
    }
    for (const DescriptorElement& l_element : p_medium.main) {
        // Must skip exactly what checkCommonFiles skips, or the meter's running total would not
        // match the bytes advanced.
        if (!isVersionFile(l_element.tag) &&
            !(isSharedFile(l_element.tag) && isSideFile(l_element.fileName()))) {
            l_bytes += sizeOf(findNoCase(p_medium_folder, l_element.path));
        }
    }
    return l_bytes;
}

void checkLeftovers(const fs::path& p_card, std::vector<Difference>& p_out) {
    std::error_code l_error;
    // Only the top level of MAPPE is scanned; if MAPPE is missing, no leftovers are reported.
    for (fs::directory_iterator l_it(findNoCase(p_card, "MAPPE"), l_error), l_end;
         !l_error && l_it != l_end; l_it.increment(l_error)) {
        const std::string l_name = upper(l_it->path().filename().string());
        if (l_name.rfind("TEMP_", 0) == 0 || l_name.rfind("OLD_", 0) == 0) {
            p_out.push_back({"", "MAPPE/" + l_it->path().filename().string(), "left over"});
        }
    }
}

}  // namespace

std::vector<Difference> verifyCard(const std::string& p_card, const std::string& p_medium,
                                   const VerifyOptions& p_options) {
    const MediumContent l_medium = readMedium(p_medium);
    std::vector<Difference> l_out;
    std::vector<const MediumCountry*> l_checked;
    std::error_code l_error;
    // Requested CIDs that are not on the medium are reported and dropped. A CID listed twice is
    // checked twice.
    for (const std::string& l_cid : p_options.countries) {
        const auto l_found =
            std::find_if(l_medium.countries.begin(), l_medium.countries.end(),
                         [&](const MediumCountry& p_country) { return p_country.cid == l_cid; });
        if (l_found == l_medium.countries.end()) {
            l_out.push_back({l_cid, "", "not a country of the medium"});
        } else {
            l_checked.push_back(&*l_found);
        }
    }
    // With no countries requested, every country the card appears to hold is checked, found either
    // by its own folder or by a TEMP_ or OLD_ one.
    if (p_options.countries.empty()) {
        // A country that an interrupted upgrade left only as TEMP_ or OLD_ is one the card
        // should hold.
        for (const MediumCountry& l_country : l_medium.countries) {
            if (fs::is_directory(findNoCase(p_card, "MAPPE/" + l_country.cid), l_error) ||
                !leftInsteadOf(p_card, l_country.cid).empty()) {
                l_checked.push_back(&l_country);
            }
        }
        if (l_checked.empty()) {
            l_out.push_back({"", "MAPPE/", "holds no country of the medium"});
        }
    }
    ProgressMeter l_progress(p_options.progress, bytesToCompare(l_medium, l_checked, p_medium));
    // Reports 0 percent at once, or nothing when there are no bytes to compare.
    l_progress.advance(0);
    for (const MediumCountry* l_country : l_checked) {
        checkCountry(l_medium, *l_country, p_medium, p_card, l_out, l_progress);
    }
    checkCommonFiles(l_medium, p_medium, p_card, l_out, l_progress);
    checkLeftovers(p_card, l_out);
    l_progress.finish();
    return l_out;
}

// Compares two folder trees by relative name, case-blind. The expected tree is walked and noted,
// and the actual tree then supplies the extras.
std::vector<Difference> compareFolders(const std::string& p_expected, const std::string& p_actual) {
    Findings l_findings;
    std::error_code l_error;
    for (fs::recursive_directory_iterator l_it(p_expected, l_error), l_end;
         !l_error && l_it != l_end; l_it.increment(l_error)) {
        const std::string l_name = l_it->path().lexically_relative(p_expected).generic_string();
        const fs::path l_actual = fs::path(p_actual) / l_name;
        std::error_code l_status;
        // The status error is not checked; an entry whose type cannot be read is taken as a file
        // and compared as one.
        if (l_it->is_directory(l_status)) {
            note(l_findings, l_name, fs::is_directory(l_actual, l_status) ? "" : "missing");
        } else {
            note(l_findings, l_name, compareFile(l_it->path(), l_actual));
        }
    }
    findExtras(p_actual, l_findings);
    std::vector<Difference> l_out;
    report(l_findings, "", "", l_out);
    return l_out;
}

std::string describe(const Difference& p_difference) {
    // Example: cid "040", path "MAPPE/040/X.DAT" and what "differs" give "040 MAPPE/040/X.DAT:
    // differs". An empty part is dropped together with its separator.
    std::string l_text = p_difference.cid.empty() ? "" : p_difference.cid + " ";
    l_text += p_difference.path.empty() ? "" : p_difference.path + ": ";
    return l_text + p_difference.what;
}

}  // namespace medium
