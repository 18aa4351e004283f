/*
 * A temporary unit whose medium "/bd0" and card "/sdhc:0" the medium library
 * fills from a description.
 */
#ifndef TESTS_TOOLS_BUILT_MEDIUM_FIXTURE_H
#define TESTS_TOOLS_BUILT_MEDIUM_FIXTURE_H

#include <filesystem>
#include <string>

#include <medium/medium_builder.h>

#include "map_unit_fixture.h"

class BuiltMediumTest : public MapUnitTest {
  protected:
    std::string MediumFolder() const { return (m_root / "bd0").string(); }
    std::string CardFolder() const { return (m_root / "sdhc").string(); }
    std::string OnMedium(const std::string& p_relative) const {
        return MediumFolder() + "/" + p_relative;
    }
    std::string OnCard(const std::string& p_relative) const {
        return CardFolder() + "/" + p_relative;
    }

    /* Empties the medium and the card folders. */
    void ClearFolders() {
        for (const std::string& l_folder : {MediumFolder(), CardFolder()}) {
            std::filesystem::remove_all(l_folder);
            std::filesystem::create_directories(l_folder);
        }
    }
};

#endif /* TESTS_TOOLS_BUILT_MEDIUM_FIXTURE_H */
