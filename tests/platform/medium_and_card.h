// A unit of two FAT volumes for the platform's fault tests: the medium "/bd0"
// and the card "/sdhc:0", in a fresh host folder per test.
#ifndef TESTS_PLATFORM_MEDIUM_AND_CARD_H
#define TESTS_PLATFORM_MEDIUM_AND_CARD_H

#include <platform/sim.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class MediumAndCard : public ::testing::Test {
  protected:
    explicit MediumAndCard(bool p_cardCachesWrites = false)
        : cardCachesWrites(p_cardCachesWrites) {}

    void SetUp() override {
        char pattern[] = "/tmp/unit_faults_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        for (const char* d : {"bd0", "sd"}) std::filesystem::create_directory(root / d);
        platform::DeviceOptions medium;
        medium.fat = true;
        ASSERT_TRUE(platform::addDevice("/bd0", root / "bd0", medium));
        platform::DeviceOptions card = medium;
        card.writeCache = cardCachesWrites;
        ASSERT_TRUE(platform::addDevice("/sdhc:0", root / "sd", card));
    }
    void TearDown() override {
        platform::clearFaults();
        platform::removeAllDevices();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    void put(const std::filesystem::path& rel, const std::string& text) {
        std::filesystem::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << text;
    }
    std::string get(const std::filesystem::path& rel) {
        std::ifstream in(root / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const bool cardCachesWrites;
    std::filesystem::path root;
};

#endif
