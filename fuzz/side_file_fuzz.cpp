// Feeds arbitrary side files to their readers: the manager's GetValueInFile
// ("KEY=VALUE" lines), GetInfValue and CheckCRCFile built on it, and the
// plugin's own PluginGetValueInFile ("KEY:VALUE" lines). Input: the key up to
// the first line feed, then the file. Fails when a value read is not a piece
// of one line of the file, keeps blanks the reader trims, or outlives a
// failed read, or when the two views of the manager disagree.
#include <C_MAP_UPG_PLUGIN.h>
#include <host/C_BCM_UPGRADE.h>
#include <host/file_helpers.h>
#include <string.h>

#include <cstdint>
#include <string>

#include "fuzz_unit.h"

namespace {

using fuzz_unit::require;

const char* const kSideFile = "/bd0/A.DAT.inf";

std::string text(const CMMString& value) {
    return std::string(value.GetBuffer(), static_cast<size_t>(value.GetLength()));
}

void requireFromOneLine(const std::string& value, const std::string& file) {
    require(value.find('\n') == std::string::npos, "a value runs over a line end");
    require(file.find(value) != std::string::npos, "a value not in its file");
}

void readManagerValue(const CMMString& key, const std::string& file) {
    CMMString value("old");
    int result = C_BCM_UPGRADE::Instance()->GetValueInFile(CMMString(kSideFile), key, value);
    std::string got = text(value);
    char inf[GETINFVALUE_BUFFER_SIZE];
    int infResult = GetInfValue(kSideFile, key.GetBuffer(), inf);
    require(infResult == result, "GetInfValue and GetValueInFile disagree");
    if (result != 0) {
        require(result == -1 && got.empty() && inf[0] == '\0', "a failed read keeps a value");
        return;
    }
    requireFromOneLine(got, file);
    // The reader trims the whole line; a NUL byte ends the value as C callers see it, so
    // blanks before that byte stay (such a file is no text: a value read from it is not trusted).
    if (!got.empty() && file.find('\0') == std::string::npos) {
        require(got.front() != ' ' && got.front() != '\t' && got.back() != ' ' &&
                    got.back() != '\t' && got.back() != '\r',
                "blanks around a value kept");
    }
    size_t cut =
        got.size() < GETINFVALUE_BUFFER_SIZE - 1 ? got.size() : GETINFVALUE_BUFFER_SIZE - 1;
    require(memcmp(inf, got.data(), cut) == 0 && inf[cut] == '\0',
            "GetInfValue is not the start of the value");
    int crc = CheckCRCFile("/bd0/A.DAT");
    require(crc == 0 || crc == -1, "checksum result");
}

void readPluginValue(const CMMString& key, const std::string& file) {
    CMMString value("old");
    int result =
        C_MAP_UPG_PLUGIN::m_pInstance->PluginGetValueInFile(CMMString(kSideFile), key, value);
    std::string got = text(value);
    if (result != 0) {
        require(result == -1 && got.empty(), "a failed plugin read keeps a value");
        return;
    }
    require(got.find('\r') == std::string::npos, "a plugin value keeps a carriage return");
    requireFromOneLine(got, file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_unit::setUp("side_file_fuzz");
    const char archive[] = "archive bytes";
    fuzz_unit::writeFile(fuzz_unit::onMedium("A.DAT"), archive, sizeof(archive) - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    if (newline == std::string::npos || newline > 200) return 0;
    std::string file = input.substr(newline + 1);
    fuzz_unit::writeFile(fuzz_unit::onMedium("A.DAT.inf"), file.data(), file.size());
    CMMString key(input.substr(0, newline).c_str());  // up to an early NUL, as a C caller sees it
    readManagerValue(key, file);
    readPluginValue(key, file);
    fuzz_unit::endInput();
    return 0;
}
