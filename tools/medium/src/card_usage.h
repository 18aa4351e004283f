/*
 * What files take on a card: exact bytes (the generic size key) and, for each
 * block size of the size keys, every file rounded up to whole blocks plus one
 * block per folder.
 */
#ifndef TOOLS_MEDIUM_CARD_USAGE_H
#define TOOLS_MEDIUM_CARD_USAGE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <medium/medium_builder.h>

#include "side_file.h"

namespace medium {

class CardUsage {
  public:
    void addFile(std::uint64_t p_size);
    void addFolder();
    /* Every folder that holds one of these names (relative, "/"-separated), once. */
    void addFoldersOf(const std::vector<std::string>& p_names);
    void add(const CardUsage& p_other);
    /* p_key with the exact bytes, then p_key + "_4" to p_key + "_32". */
    SideKeys keys(const std::string& p_key) const;

  private:
    static constexpr std::array<std::uint64_t, 4> kBlockKiB{4, 8, 16, 32};
    std::uint64_t m_bytes = 0;
    std::array<std::uint64_t, 4> m_used{};
};

/* Usage of a list of files installed in one folder, with their sub-folders. */
CardUsage usageOf(const std::vector<FileSpec>& p_files);

}  // namespace medium

#endif  // TOOLS_MEDIUM_CARD_USAGE_H
