/*
 * A build without the medium library: no verifier, no demo.
 */
#include <iostream>

#include "card_verify.h"
#include "commands.h"

namespace mapupg {

std::optional<VerifyResult> verifyCard(const std::string& /*p_card*/,
                                       const std::string& /*p_medium*/,
                                       const std::vector<std::string>& /*p_countries*/) {
    return std::nullopt;
}

int verifyCommand(const std::string& /*p_medium*/, const std::string& /*p_card*/, bool /*p_json*/) {
    std::cerr << "mapupg: this build has no medium library, so no verifier\n";
    return 3;
}

int demoCommand(const DemoOptions& /*p_options*/) {
    std::cerr << "mapupg: this build has no medium library, so no demo\n";
    return 3;
}

}  // namespace mapupg
