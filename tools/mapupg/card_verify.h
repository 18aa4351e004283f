/*
 * The card checked against the medium it was upgraded from.
 */
#ifndef MAPUPG_CARD_VERIFY_H
#define MAPUPG_CARD_VERIFY_H

#include <functional>
#include <string>
#include <vector>

#include "run_summary.h"

namespace mapupg {

/* Every difference of the card from a faithful upgrade of p_countries (empty: every country of
   the medium that the card holds). p_progress, when given, is told the percent checked, 0 to
   100. Throws UsageError when the medium cannot be read. */
VerifyResult verifyCard(const std::string& p_card, const std::string& p_medium,
                        const std::vector<std::string>& p_countries,
                        const std::function<void(int)>& p_progress = nullptr);

}  // namespace mapupg

#endif  // MAPUPG_CARD_VERIFY_H
