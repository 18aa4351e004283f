/*
 * The medium library's verifier, its differences as lines.
 */
#include "card_verify.h"

#include <medium/card_verifier.h>

namespace mapupg {

VerifyResult verifyCard(const std::string& p_card, const std::string& p_medium,
                        const std::vector<std::string>& p_countries,
                        const std::function<void(int)>& p_progress) {
    medium::VerifyOptions l_options;
    l_options.countries = p_countries;
    l_options.progress = p_progress;
    VerifyResult l_result;
    try {
        for (const medium::Difference& l_difference :
             medium::verifyCard(p_card, p_medium, l_options)) {
            l_result.differences.push_back(medium::describe(l_difference));
        }
    } catch (const medium::Error& l_error) {
        throw UsageError(std::string("--medium: ") + l_error.what());
    }
    l_result.faithful = l_result.differences.empty();
    return l_result;
}

}  // namespace mapupg
