// Feeds arbitrary archives to the extractor on a temporary unit and fails
// when anything appears outside the destination or where the extraction's
// entry rule forbids it.
//
// First input byte: bit 0 set = the rest is a tar that the harness gzips
// first (so mutations reach the tar records), else the rest is the .BIN file
// as is; bit 1 = listing mode; bits 2-3 = the entry rule: 1 a country's
// archive (only "MAPPE/TEMP_040" may appear), 2 a common archive extracted
// into "MAPPE/" (no country folder, no "TEMP_"/"OLD_" folder may appear),
// otherwise none (anything under "MAPPE/TEMP_"). With ISA-L installed, the
// .BIN file is also read through both inflate back ends, which must give the
// same bytes and result.
#include <C_UNTGZ.h>
#if defined(UNIT_HAVE_ISAL)
#include <C_GZ_INFLATE_ISAL.h>
#include <C_GZ_INFLATE_ZLIB.h>

#include "gz_read_all.h"
#endif

#include <platform/sim.h>
#include <stdlib.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tar_writer.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

void setUpUnit() {
    std::string tmpl = (fs::temp_directory_path() / "untgz_fuzz_XXXXXX").string();
    if (mkdtemp(&tmpl[0]) == nullptr) abort();
    g_root = tmpl;
    fs::create_directories(g_root / "medium");
    fs::create_directories(g_root / "card/MAPPE");
    platform::setTickMicros(10);
    platform::DeviceOptions fat;
    fat.fat = true;
    if (!platform::addDevice("/bd0", (g_root / "medium").string(), fat)) abort();
    // A bounded card keeps gzip bombs from filling the host's disk.
    fat.capacity = 32 << 20;
    if (!platform::addDevice("/sdhc:0", (g_root / "card").string(), fat)) abort();
    platform::setConsoleSink([](const std::string&) {});
    atexit([] {
        platform::flushConsole();
        std::error_code ec;
        fs::remove_all(g_root, ec);
    });
}

// A name of "MAPPE/" that the common files must leave alone.
bool isCartographyFolder(const std::string& name) {
    if (name.size() == 3 && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        }))
        return true;
    return strncasecmp(name.c_str(), "TEMP_", 5) == 0 || strncasecmp(name.c_str(), "OLD_", 4) == 0;
}

bool allowed(const std::string& rel, int rule) {
    if (rel == "medium" || rel == "medium/A.BIN" || rel == "card" || rel == "card/MAPPE")
        return true;
    const std::string mappe = "card/MAPPE/";
    if (rel.rfind(mappe, 0) != 0) return false;
    std::string first = rel.substr(mappe.size());
    first = first.substr(0, first.find('/'));
    switch (rule) {
        case 1:
            return first == "TEMP_040";
        case 2:
            return !isCartographyFolder(first);
        default:
            return first.rfind("TEMP_", 0) == 0;
    }
}

void checkNothingOutside(int rule) {
    for (const auto& e : fs::recursive_directory_iterator(g_root)) {
        std::string rel = fs::relative(e.path(), g_root).generic_string();
        if (allowed(rel, rule)) continue;
        fprintf(stderr, "written where the rule (%d) forbids: %s\n", rule, rel.c_str());
        abort();
    }
}

void checkBackEndsAgree() {
#if defined(UNIT_HAVE_ISAL)
    gzread_all::Outcome z = gzread_all::readAll(new C_GZ_INFLATE_ZLIB(), "/bd0/A.BIN");
    gzread_all::Outcome i = gzread_all::readAll(new C_GZ_INFLATE_ISAL(), "/bd0/A.BIN");
    size_t common = std::min(z.bytes.size(), i.bytes.size());
    if (z.result != i.result || (z.result == 0 && z.bytes != i.bytes) ||
        z.bytes.compare(0, common, i.bytes, 0, common) != 0) {
        fprintf(stderr, "back ends differ: zlib %d (%s) %zu bytes, isal %d (%s) %zu bytes\n",
                z.result, z.error.c_str(), z.bytes.size(), i.result, i.error.c_str(),
                i.bytes.size());
        abort();
    }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpUnit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) body = tarw::gzip(body, 1);
    {
        std::ofstream out(g_root / "medium/A.BIN", std::ios::binary | std::ios::trunc);
        out << body;
    }
    checkBackEndsAgree();
    const int rule = (data[0] >> 2) & 3;
    const int verbose = (data[0] & 2) ? 1 : 0;
    int result;
    if (rule == 1) {
        result = C_UNTGZ::GetInstance()->Untar("/bd0/A.BIN", "/sdhc:0/MAPPE/TEMP_", verbose, 1,
                                               UNTGZ_ENTRY_UNDER_FOLDER, "040");
    } else if (rule == 2) {
        result = C_UNTGZ::GetInstance()->Untar("/bd0/A.BIN", "/sdhc:0/MAPPE/", verbose, 1,
                                               UNTGZ_ENTRY_COMMON, nullptr);
    } else {
        result = C_UNTGZ::GetInstance()->Untar("/bd0/A.BIN", "/sdhc:0/MAPPE/TEMP_", verbose, 1);
    }
    if (result != 0 && result != -1) abort();
    unsigned long long bytes = 1;
    if (C_UNTGZ::GetInstance()->GetProgression(bytes) != -1 || bytes != 0) abort();
    checkNothingOutside(rule);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_root / "card/MAPPE"))
        fs::remove_all(e.path(), ec);
    platform::flushConsole();
    return 0;
}
