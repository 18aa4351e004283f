/*
 * Writes a synthetic medium source of a chosen size and country count. writeSyntheticSource first
 * has medium::writeSource write the description with the two shared files, then streams each
 * country's files to disk block by block. MapLikeBytes produces the contents from a seeded
 * xorshift generator (Random) as 16-byte records, with about 15 % of blocks pure noise.
 * archiveSizes splits a country's archive share into log-uniformly weighted files. Each generator
 * is seeded from the country number alone, so equal arguments give equal bytes.
 */
#include "synthetic_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <medium/medium_builder.h>
#include <medium/medium_source.h>

namespace fs = std::filesystem;

namespace mkmedium {

namespace {

// Unit of generation and of each fwrite; the noise-or-records choice is made once per block of
// this size.
const std::size_t kBlock = 64 * 1024;
/* Blocks of noise among the records; with the records below this gives about 2.4:1. */
const unsigned kNoisePercent = 15;
// Each shared file is built whole in memory by sharedBytes, so it is capped at 16 MiB.
const std::uint64_t kSharedCap = 16ull * 1024 * 1024;
// Archive files go to these folders in turn: file index modulo 3.
const char* const kSubFolders[] = {"MAP", "ROUTE", "POI"};

// xorshift64 generator: the same seed always gives the same sequence, which makes the source
// repeatable.
class Random {
  public:
    // The seed is multiplied by an odd constant and 1 is added, so seed 0 still starts from state
    // 1 rather than the all-zero state, which xorshift would never leave.
    explicit Random(std::uint64_t p_seed) : m_state(p_seed * 0x9E3779B97F4A7C15ULL + 1) {}

    std::uint64_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }

    // The top 53 bits divided by 2^53 give a double in [0, 1) with every value exactly
    // representable.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

  private:
    std::uint64_t m_state;
};

/* Bytes like a road table: fixed-size binary records of growing ids and
 * coordinates that walk, now and then a block of incompressible data (names
 * already packed, images). */
class MapLikeBytes {
  public:
    explicit MapLikeBytes(std::uint64_t p_seed) : m_random(p_seed) {}

    // The id and coordinates carry over from block to block and from file to file, since the same
    // object fills all of a country's archive and plain files.
    void fill(std::string& p_block, std::size_t p_size) {
        p_block.resize(p_size);
        // A 15 % chance per block of random bytes; the rest are records that compress well.
        const bool l_noise = m_random.next() % 100 < kNoisePercent;
        for (std::size_t l_at = 0; l_at < p_size;) {
            unsigned char l_record[16];
            if (l_noise) {
                const std::uint64_t l_a = m_random.next();
                const std::uint64_t l_b = m_random.next();
                std::copy_n(reinterpret_cast<const unsigned char*>(&l_a), 8, l_record);
                std::copy_n(reinterpret_cast<const unsigned char*>(&l_b), 8, l_record + 8);
            } else {
                const std::uint64_t l_r = m_random.next();
                // The id grows by 1, or by 2 when the draw is a multiple of 8 (one time in 8).
                m_id += 1 + static_cast<std::uint32_t>(l_r % 8 == 0);
                // Two separate 4-bit fields of the draw each fire 3 times in 16, one adding 1 and
                // one taking 1, so a coordinate mostly stays and sometimes steps by one.
                m_lat += static_cast<std::int32_t>((l_r >> 8) % 16 < 3) - ((l_r >> 12) % 16 < 3);
                m_lon += static_cast<std::int32_t>((l_r >> 16) % 16 < 3) - ((l_r >> 20) % 16 < 3);
                const std::uint32_t l_class = static_cast<std::uint32_t>((l_r >> 24) % 4);
                const std::uint32_t l_name = static_cast<std::uint32_t>((l_r >> 32) % 16);
                putWord(l_record, m_id);
                putWord(l_record + 4, static_cast<std::uint32_t>(m_lat));
                putWord(l_record + 8, static_cast<std::uint32_t>(m_lon));
                // Class 0 to 3 in the top byte, name 0 to 15 in the low bits.
                putWord(l_record + 12, l_class << 24 | l_name);
            }
            // The last record is cut when p_size is not a multiple of 16: 100 bytes give six whole
            // records and 4 bytes of a seventh.
            const std::size_t l_count = std::min(sizeof l_record, p_size - l_at);
            std::copy_n(l_record, l_count, &p_block[l_at]);
            l_at += l_count;
        }
    }

  private:
    // Little-endian whatever the host, so record bytes do not depend on the machine; the noise
    // words are copied in host order.
    static void putWord(unsigned char* p_to, std::uint32_t p_word) {
        for (int l_byte = 0; l_byte < 4; ++l_byte) {
            p_to[l_byte] = static_cast<unsigned char>(p_word >> (8 * l_byte));
        }
    }

    Random m_random;
    std::uint32_t m_id = 0;
    std::int32_t m_lat = 45000000;
    std::int32_t m_lon = 2000000;
};

// Deleter for unique_ptr, so a throw between fopen and the final fclose still closes the file.
struct FileCloser {
    void operator()(std::FILE* p_file) const { std::fclose(p_file); }
};

// Memory stays at one block whatever p_size is; the parent folders are created first.
void writeBytes(const fs::path& p_path, std::uint64_t p_size, MapLikeBytes& p_bytes) {
    fs::create_directories(p_path.parent_path());
    std::unique_ptr<std::FILE, FileCloser> l_file(std::fopen(p_path.c_str(), "wb"));
    if (!l_file) {
        throw std::runtime_error(p_path.string() + ": cannot be written");
    }
    std::string l_block;
    for (std::uint64_t l_done = 0; l_done < p_size;) {
        const std::size_t l_size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, p_size - l_done));
        p_bytes.fill(l_block, l_size);
        if (std::fwrite(l_block.data(), 1, l_size, l_file.get()) != l_size) {
            throw std::runtime_error(p_path.string() + ": cannot be written");
        }
        l_done += l_size;
    }
    // release() first so the deleter does not close the file a second time; fclose is checked
    // because buffered data that cannot be written may only fail here.
    if (std::fclose(l_file.release()) != 0) {
        throw std::runtime_error(p_path.string() + ": cannot be written");
    }
}

// Built whole in memory, hence the kSharedCap limit on p_size.
std::string sharedBytes(std::uint64_t p_size, std::uint64_t p_seed) {
    MapLikeBytes l_bytes(p_seed);
    std::string l_content;
    std::string l_block;
    while (l_content.size() < p_size) {
        l_bytes.fill(l_block, static_cast<std::size_t>(
                                  std::min<std::uint64_t>(kBlock, p_size - l_content.size())));
        l_content += l_block;
    }
    return l_content;
}

/* Sizes of the archive's files: log-uniform from 4 KiB, scaled to p_total in all. */
std::vector<std::uint64_t> archiveSizes(std::uint64_t p_total, Random& p_random) {
    // One file per 4 MiB, kept between 3 and 48: 100 MiB gives 25 files, 1 MiB gives 3, 1 GiB
    // gives 48.
    const std::size_t l_count =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(p_total / (4 * 1024 * 1024), 3, 48));
    std::vector<double> l_weights(l_count);
    double l_sum = 0;
    for (double& l_weight : l_weights) {
        // 2^(12u) lies between 1 and 4096, so sizes spread log-uniformly over up to 4096:1.
        l_weight = std::pow(2.0, 12.0 * p_random.unit());
        l_sum += l_weight;
    }
    std::vector<std::uint64_t> l_sizes;
    std::uint64_t l_given = 0;
    for (std::size_t l_index = 0; l_index < l_count; ++l_index) {
        // The last file takes the remainder, so the sizes add up to exactly p_total despite the
        // truncation of the others; min keeps the subtraction from wrapping.
        const std::uint64_t l_size = l_index + 1 == l_count
                                         ? p_total - std::min(p_total, l_given)
                                         : static_cast<std::uint64_t>(static_cast<double>(p_total) *
                                                                      l_weights[l_index] / l_sum);
        l_sizes.push_back(l_size);
        l_given += l_size;
    }
    return l_sizes;
}

// The CID is the number zero-padded to three digits (7 gives "007"); every country gets the same
// version fields.
medium::Country countryOf(int p_number) {
    char l_cid[16];
    std::snprintf(l_cid, sizeof l_cid, "%03d", p_number);
    medium::Country l_country;
    l_country.cid = l_cid;
    l_country.name = std::string("LAND ") + l_cid;
    l_country.version = "7";
    l_country.release = "2";
    l_country.quarter = "3";
    l_country.year = "2026";
    l_country.date = "09/2026";
    return l_country;
}

void writeCountryFiles(const fs::path& p_folder, const medium::Country& p_country,
                       std::uint64_t p_bytes, int p_number) {
    // Three seeds per country (n, n+1000, n+2000) keep the sizes, the data and the text from
    // sharing one sequence.
    Random l_random(static_cast<std::uint64_t>(p_number));
    MapLikeBytes l_bytes(static_cast<std::uint64_t>(p_number) + 1000);
    // 2 % of the share goes to the large plain file: 1000000 bytes give 20000 plain and 980000
    // spread over the archive files.
    const std::uint64_t l_plain = p_bytes / 50;
    const std::vector<std::uint64_t> l_sizes = archiveSizes(p_bytes - l_plain, l_random);
    for (std::size_t l_index = 0; l_index < l_sizes.size(); ++l_index) {
        char l_name[32];
        std::snprintf(l_name, sizeof l_name, "F%03zu.DAT", l_index);
        writeBytes(p_folder / "archive" / kSubFolders[l_index % 3] / l_name, l_sizes[l_index],
                   l_bytes);
    }
    writeBytes(p_folder / "plain" / (p_country.cid + "_PLAIN.DAT"), l_plain, l_bytes);
    MapLikeBytes l_text(static_cast<std::uint64_t>(p_number) + 2000);
    // The small text file has its own generator, so its 100 bytes do not shift the data of the
    // others.
    writeBytes(p_folder / "plain" / (p_country.cid + ".TXT"), 100, l_text);
}

}  // namespace

// Every country is listed first, then the files are streamed into each country's folder under the
// source's countries folder.
void writeSyntheticSource(const std::string& p_folder, int p_countries, std::uint64_t p_bytes) {
    // Three-digit CIDs allow 1 to 999 countries.
    if (p_countries < 1 || p_countries > 999) {
        throw std::runtime_error("the number of countries must be 1 to 999");
    }
    medium::Medium l_medium;
    // Each shared file takes 1 % of p_bytes, kept between 1 KiB and 16 MiB: 1 GiB gives 10737418
    // bytes.
    const std::uint64_t l_shared = std::clamp<std::uint64_t>(p_bytes / 100, 1024, kSharedCap);
    l_medium.gruppo = {"12", sharedBytes(l_shared, 1)};
    l_medium.dbDownload = {"7", sharedBytes(l_shared, 2)};
    for (int l_number = 1; l_number <= p_countries; ++l_number) {
        l_medium.countries.push_back(countryOf(l_number));
    }
    // The description without its files, then the files streamed where the
    // source reader finds them: a source of gigabytes never sits in memory.
    medium::writeSource(l_medium, p_folder);
    // What the shared files leave is split evenly, the remainder dropped. Example: 1 GiB and 4
    // countries give (1073741824 - 21474836) / 4 = 263066747 bytes each.
    const std::uint64_t l_per_country =
        (p_bytes - std::min(p_bytes, 2 * l_shared)) / static_cast<std::uint64_t>(p_countries);
    for (int l_number = 1; l_number <= p_countries; ++l_number) {
        const medium::Country& l_country =
            l_medium.countries[static_cast<std::size_t>(l_number - 1)];
        writeCountryFiles(fs::path(p_folder) / "countries" / l_country.cid, l_country,
                          std::max<std::uint64_t>(l_per_country, 1024), l_number);
    }
}

}  // namespace mkmedium
