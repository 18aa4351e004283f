/*
 * Maps a step and the value it reported to one lowercase word for scripts, using the plugin's
 * result constants. Any step and value pair not listed here, including every value of
 * EndOfUpgrade, falls through to "unknown".
 */
#include "result_names.h"

namespace mapupg {

// The inner switches have no default and break out, so an unlisted value reaches the final return
// and yields "unknown" rather than an empty string.
std::string resultName(harness::Step p_step, int p_value) {
    switch (p_step) {
        case harness::Step::CheckCompatibility:
            switch (p_value) {
                case UPG_PLUGIN_COMPATIBILITY_OK:
                    return "compatible";
                case UPG_PLUGIN_COMPATIBILITY_TOO_OLD:
                    return "too_old";
                case UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED:
                    return "not_authorised";
            }
            break;
        case harness::Step::CheckMedia:
            switch (p_value) {
                case UPG_PLUGIN_MEDIA_OK:
                    return "intact";
                case UPG_PLUGIN_MEDIA_DATA_CORRUPTED:
                    return "corrupted";
            }
            break;
        case harness::Step::Upgrade:
            switch (p_value) {
                case UPG_PLUGIN_UPGRADE_OK:
                    return "ok";
                case UPG_PLUGIN_UPGRADE_ABORTED_BY_USER:
                    return "cancelled";
                case UPG_PLUGIN_UPGRADE_ABORTED_BY_EXTRACTION:
                    return "medium_removed";
                case UPG_PLUGIN_UPGRADE_KO:
                    return "failed";
            }
            break;
        case harness::Step::EndOfUpgrade:
            break;
    }
    return "unknown";
}

}  // namespace mapupg
