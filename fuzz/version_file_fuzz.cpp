// Feeds arbitrary version files (CURR_VERS_NAVI.TXT) to the map plugin's
// reader. Input: three bytes of country id, then the file. The same bytes, as
// one text, also go through the comma splitter, n taken from the first byte.
// Fails when a value read keeps a separator, a quote or a line end, or a
// failed read leaves a value behind.
#include <C_MAP_UPG_CARTOTREE.h>
#include <C_MAP_UPG_PLUGIN.h>
#include <string.h>

#include <cstdint>
#include <string>

#include "fuzz_unit.h"

namespace {

using fuzz_unit::require;

bool holdsAny(const CMMString& value, const char* chars) {
    return strpbrk(value.GetBuffer(), chars) != nullptr;
}

void readCountry(C_MAP_UPG_PLUGIN& plugin, const CMMString& cid) {
    CMMString name, quarter, year, date, provider;
    int result = plugin.GetCIDValuesFromDVD(cid, name, quarter, year, date, provider);
    if (result == 0) {
        for (const CMMString* value : {&quarter, &year, &date, &name, &provider})
            require(!holdsAny(*value, ",\r\n"), "a value holds a comma or a line end");
        for (const CMMString* value : {&date, &name, &provider})
            require(!holdsAny(*value, "\""), "a quoted value keeps a quote");
    } else {
        require(result == -1, "version file result");
        require(name.IsEmpty() && quarter.IsEmpty() && year.IsEmpty(),
                "a country not found keeps values");
    }
}

void splitLine(C_MAP_UPG_PLUGIN& plugin, const std::string& line, int n) {
    CMMString value("old");
    int result = plugin.ExtractValueAfterComma(line.c_str(), n, value);
    if (result == 0) {
        require(!holdsAny(value, ","), "a value after a comma runs past the next one");
        require(line.find(value.GetBuffer()) != std::string::npos, "a value not in its line");
    } else {
        require(result == -1 && value.IsEmpty(), "a failed split keeps a value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_unit::setUp("version_file_fuzz");
    C_MAP_UPG_PLUGIN::m_pInstance->GetCartoTree()->SetMapPlgin_DVD_CurrVersNavi(
        CMMString("/bd0/DATA/MAPPE/CURR_VERS_NAVI.TXT"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    fuzz_unit::writeFile(fuzz_unit::onMedium("DATA/MAPPE/CURR_VERS_NAVI.TXT"), text + 3, size - 3);
    C_MAP_UPG_PLUGIN& plugin = *C_MAP_UPG_PLUGIN::m_pInstance;
    readCountry(plugin, CMMString(text, 3));
    splitLine(plugin, std::string(text + 3, size - 3).c_str(), data[0] % 10);
    fuzz_unit::endInput();
    return 0;
}
