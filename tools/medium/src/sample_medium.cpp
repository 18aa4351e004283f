/*
 * Builds a fixed sample medium of three countries with map-like data, and derives from it an older
 * installation so that an upgrade from one to the other can be exercised.
 */
#include <algorithm>
#include <cstdlib>

#include <medium/medium_builder.h>

namespace medium {

namespace {

/* Deterministic bytes that gzip cannot shrink much, like real map data. */
std::string mapBytes(std::size_t p_size, unsigned p_seed) {
    std::string l_bytes(p_size, '\0');
    // An xorshift generator seeded with p_seed: the same size and seed always give the same bytes,
    // and byte i is bits 32 to 39 of the state after i+1 steps.
    unsigned long long l_x = 0x9E3779B97F4A7C15ULL ^ p_seed;
    for (char& l_byte : l_bytes) {
        l_x ^= l_x << 13;
        l_x ^= l_x >> 7;
        l_x ^= l_x << 17;
        l_byte = static_cast<char>(l_x >> 32);
    }
    return l_bytes;
}

Country sampleCountry(const std::string& p_cid, const std::string& p_name, std::size_t p_kib,
                      unsigned p_seed) {
    Country l_country;
    l_country.cid = p_cid;
    l_country.name = p_name;
    l_country.version = "7";
    l_country.release = "2";
    l_country.quarter = "3";
    l_country.year = "2026";
    l_country.date = "09/2026";
    // ROADS.DAT is p_kib KiB and POI.DAT a quarter of that, with seeds p_seed and p_seed+1 so
    // their contents differ; 384 gives 393216 and 98304 bytes.
    l_country.files = {
        {"ROADS.DAT", mapBytes(p_kib * 1024, p_seed), ""},
        {"POI.DAT", mapBytes(p_kib * 256, p_seed + 1), ""},
        {"INDEX/NAMES.IDX", "names of " + p_name + "\n", ""},
    };
    l_country.plainFiles = {{p_cid + ".TXT", p_name + " map data\n", ""}};
    return l_country;
}

}  // namespace

Medium sampleMedium() {
    Medium l_medium;
    l_medium.countries = {sampleCountry("001", "FRANCE", 384, 1),
                          sampleCountry("002", "ITALIA", 256, 2),
                          sampleCountry("003", "ESPANA", 128, 3)};
    // Only the second country, ITALIA, gets EPC and phoneme files.
    l_medium.countries[1].epcFiles = {{"EPC/EPC.DAT", mapBytes(64u * 1024, 9), ""}};
    l_medium.countries[1].phonemesFiles = {{"PHONEMES/PHON.DAT", mapBytes(32u * 1024, 10), ""}};
    l_medium.gruppo = {"12", "GRUPPO 4 ROOT, release 12\n"};
    l_medium.dbDownload = {"7", "DOWNLOAD DATABASE, release 7\n"};
    l_medium.iconBrands = {{"BRAND_A.PNG", mapBytes(2048, 20), ""},
                           {"BRAND_B.PNG", mapBytes(1024, 21), ""}};
    return l_medium;
}

Medium olderInstallation(const Medium& p_medium) {
    Medium l_older = p_medium;
    // The first country is dropped, so the upgrade has to add a country the older installation
    // lacks.
    if (!l_older.countries.empty()) {
        l_older.countries.erase(l_older.countries.begin());
    }
    for (Country& l_country : l_older.countries) {
        // The version goes down by one but not below 0: "7" becomes "6", "0" stays "0", and text
        // that is not a number reads as 0.
        l_country.version = std::to_string(std::max(0, std::atoi(l_country.version.c_str()) - 1));
        l_country.year = std::to_string(std::atoi(l_country.year.c_str()) - 1);
        for (FileSpec& l_file : l_country.files) {
            // Only files held in memory are changed; files with a host source keep their
            // reference.
            if (l_file.source.empty()) {
                l_file.content = "older " + l_file.content.substr(0, l_file.content.size() / 2);
            }
        }
        // A file the new data no longer has: the upgrade must not leave it behind.
        l_country.files.push_back({"OBSOLETE.DAT", "older data only\n", ""});
    }
    // Both shared files get a version one lower and content starting with "older ", so each
    // differs from the new medium.
    for (SharedFile* l_shared : {&l_older.gruppo, &l_older.dbDownload}) {
        l_shared->version = std::to_string(std::max(0, std::atoi(l_shared->version.c_str()) - 1));
        l_shared->content = "older " + l_shared->content;
    }
    return l_older;
}

}  // namespace medium
