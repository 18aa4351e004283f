/*
 * The card checked against the medium it was upgraded from.
 */
#ifndef MAPUPG_CARD_VERIFY_H
#define MAPUPG_CARD_VERIFY_H

#include <string>
#include <vector>

#include "run_summary.h"

namespace mapupg {

/* Every difference of the card from a faithful upgrade of p_countries (empty: every country of
   the medium that the card holds). Throws UsageError when the medium cannot be read. */
VerifyResult verifyCard(const std::string& p_card, const std::string& p_medium,
                        const std::vector<std::string>& p_countries);

}  // namespace mapupg

#endif  // MAPUPG_CARD_VERIFY_H
