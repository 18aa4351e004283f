/*
 * The run as one JSON object, keys in a fixed order.
 */
#include "json_output.h"

#include <nlohmann/json.hpp>

namespace mapupg {

namespace {

using Json = nlohmann::ordered_json;

Json optionalNumber(const std::optional<int>& p_value) {
    return p_value ? Json(*p_value) : Json(nullptr);
}

Json verifyObject(const VerifyResult& p_result) {
    Json l_object;
    l_object["faithful"] = p_result.faithful;
    l_object["differences"] = p_result.differences;
    return l_object;
}

}  // namespace

std::string runJson(const RunSummary& p_summary) {
    Json l_object;
    l_object["upgrade_type"] = optionalNumber(p_summary.upgrade_type);
    l_object["compatibility"] = optionalNumber(p_summary.result(harness::Step::CheckCompatibility));
    l_object["media"] = optionalNumber(p_summary.result(harness::Step::CheckMedia));
    l_object["upgrade"] = optionalNumber(p_summary.result(harness::Step::Upgrade));
    Json l_countries = Json::array();
    for (const harness::CountryInfo& l_country : p_summary.countries) {
        l_countries.push_back({{"cid", l_country.cid},
                               {"name", l_country.name},
                               {"version", l_country.version},
                               {"old_version", l_country.old_version},
                               {"size", l_country.size},
                               {"old_size", l_country.old_size}});
    }
    l_object["countries"] = l_countries;
    l_object["selected"] = p_summary.selected;
    Json l_progress = Json::array();
    for (const harness::ProgressReport& l_report : p_summary.records.progress) {
        l_progress.push_back({l_report.percent, l_report.position});
    }
    l_object["progress"] = l_progress;
    l_object["notifications"] = p_summary.records.notifications;
    l_object["reboot_requested"] = p_summary.records.reboot_requested;
    l_object["rebooted"] = p_summary.records.rebooted;
    l_object["unload_requested"] = p_summary.records.unload_requested;
    l_object["log_dir"] = p_summary.log_dir;
    /* Extras. */
    l_object["exit_status"] = p_summary.exit_status;
    l_object["error"] = p_summary.error.empty() ? Json(nullptr) : Json(p_summary.error);
    l_object["verify"] = p_summary.verify ? verifyObject(*p_summary.verify) : Json(nullptr);
    l_object["unit_dir"] = p_summary.options.unit;
    l_object["seconds"] = p_summary.seconds;
    return l_object.dump(2) + "\n";
}

std::string verifyJson(const VerifyResult& p_result) {
    return verifyObject(p_result).dump(2) + "\n";
}

}  // namespace mapupg
