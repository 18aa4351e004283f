/*
 * Works out how much card space a set of files needs: the exact byte total and, for each of the
 * four block sizes, every file rounded up to whole blocks plus one block per folder. Callers add
 * files and folders one at a time, merge two usages with add, and turn the totals into side-file
 * keys with keys. usageOf does all of this for one file list, counting each folder of the names
 * once.
 */
#include "card_usage.h"

#include <set>

#include "host_files.h"

namespace medium {

constexpr std::array<std::uint64_t, 4> CardUsage::kBlockKiB;

void CardUsage::addFile(std::uint64_t p_size) {
    m_bytes += p_size;
    for (std::size_t l_i = 0; l_i < kBlockKiB.size(); ++l_i) {
        const std::uint64_t l_block = kBlockKiB[l_i] * 1024;
        // Rounds up to whole blocks. A 5000-byte file at 4 KiB gives (5000 + 4095) / 4096 = 2
        // blocks, or 8192 bytes. A zero-byte file adds nothing.
        m_used[l_i] += (p_size + l_block - 1) / l_block * l_block;
    }
}

void CardUsage::addFolder() {
    for (std::size_t l_i = 0; l_i < kBlockKiB.size(); ++l_i) {
        m_used[l_i] += kBlockKiB[l_i] * 1024;
    }
}

void CardUsage::addFoldersOf(const std::vector<std::string>& p_names) {
    std::set<std::string> l_folders;
    for (const std::string& l_name : p_names) {
        for (std::size_t l_slash = l_name.find('/'); l_slash != std::string::npos;
             l_slash = l_name.find('/', l_slash + 1)) {
            // Upper-cased, so paths that differ only in case count as one folder. For example,
            // "a/b/c.dat" adds "A" and "A/B".
            l_folders.insert(upper(l_name.substr(0, l_slash)));
        }
    }
    for (std::size_t l_i = 0; l_i < l_folders.size(); ++l_i) {
        addFolder();
    }
}

void CardUsage::add(const CardUsage& p_other) {
    m_bytes += p_other.m_bytes;
    for (std::size_t l_i = 0; l_i < kBlockKiB.size(); ++l_i) {
        m_used[l_i] += p_other.m_used[l_i];
    }
}

SideKeys CardUsage::keys(const std::string& p_key) const {
    SideKeys l_keys{{p_key, std::to_string(m_bytes)}};
    for (std::size_t l_i = 0; l_i < kBlockKiB.size(); ++l_i) {
        l_keys.emplace_back(p_key + "_" + std::to_string(kBlockKiB[l_i]),
                            std::to_string(m_used[l_i]));
    }
    return l_keys;
}

CardUsage usageOf(const std::vector<FileSpec>& p_files) {
    CardUsage l_usage;
    std::vector<std::string> l_names;
    for (const FileSpec& l_file : p_files) {
        l_usage.addFile(specSize(l_file));
        l_names.push_back(l_file.name);
    }
    l_usage.addFoldersOf(l_names);
    return l_usage;
}

}  // namespace medium
