/*
 * The run as one JSON object, keys in a fixed order.
 */
#include "json_output.h"

#include "result_names.h"

namespace mapupg {

namespace {

// An absent number becomes null, as for every absent value in the output.
Json optionalNumber(const std::optional<int>& p_value) {
    return p_value ? Json(*p_value) : Json(nullptr);
}

// Shared by runJson and verifyJson, so both print "faithful" before "differences".
Json verifyObject(const VerifyResult& p_result) {
    Json l_object;
    l_object["faithful"] = p_result.faithful;
    l_object["differences"] = p_result.differences;
    return l_object;
}

}  // namespace

// Empty text counts as absent. For example, a run whose log_dir was never set prints null, not "".
Json textOrNull(const std::string& p_text) { return p_text.empty() ? Json(nullptr) : Json(p_text); }

Json resultJson(harness::Step p_step, const std::optional<int>& p_value) {
    return p_value ? Json(resultName(p_step, *p_value)) : Json(nullptr);
}

Json countryJson(const harness::CountryInfo& p_country) {
    /* The plugin answers "." for a country the card lacks. */
    bool l_on_card = p_country.old_version != "." && !p_country.old_version.empty();
    return {{"cid", p_country.cid},
            {"name", p_country.name},
            {"version", textOrNull(p_country.version)},
            {"old_version", l_on_card ? Json(p_country.old_version) : Json(nullptr)},
            {"size", p_country.size},
            {"old_size", p_country.old_size}};
}

Json outcomeJson(const CountryOutcome& p_outcome) {
    return {{"cid", p_outcome.cid},
            {"name", p_outcome.name},
            {"outcome", stateName(p_outcome.state)},
            {"card_version", textOrNull(p_outcome.card_version)},
            {"temp_left", p_outcome.temp_left},
            {"old_left", p_outcome.old_left}};
}

// Keys go in insertion order: first the ones scripts rely on, then the extras. Each step's result
// is looked up once and used for both the number and its name.
std::string runJson(const RunSummary& p_summary, int p_indent) {
    Json l_object;
    std::optional<int> l_compatibility = p_summary.result(harness::Step::CheckCompatibility);
    std::optional<int> l_media = p_summary.result(harness::Step::CheckMedia);
    std::optional<int> l_upgrade = p_summary.result(harness::Step::Upgrade);
    l_object["upgrade_type"] = optionalNumber(p_summary.upgrade_type);
    l_object["compatibility"] = optionalNumber(l_compatibility);
    l_object["media"] = optionalNumber(l_media);
    l_object["upgrade"] = optionalNumber(l_upgrade);
    Json l_countries = Json::array();
    for (const harness::CountryInfo& l_country : p_summary.countries) {
        l_countries.push_back(countryJson(l_country));
    }
    l_object["countries"] = l_countries;
    l_object["selected"] = p_summary.selected;
    Json l_progress = Json::array();
    const std::vector<harness::ProgressReport>& l_reports = p_summary.records.progress;
    for (size_t l_i = 0; l_i < l_reports.size(); l_i++) {
        // progress_cids may be shorter than the reports. A report without a cid gets "", which
        // prints as null. For example, with 3 reports and 2 cids the third entry is [percent,
        // position, null].
        std::string l_cid =
            l_i < p_summary.progress_cids.size() ? p_summary.progress_cids[l_i] : "";
        l_progress.push_back({l_reports[l_i].percent, l_reports[l_i].position, textOrNull(l_cid)});
    }
    l_object["progress"] = l_progress;
    l_object["notifications"] = p_summary.records.notifications;
    l_object["reboot_requested"] = p_summary.records.reboot_requested;
    l_object["rebooted"] = p_summary.records.rebooted;
    l_object["unload_requested"] = p_summary.records.unload_requested;
    l_object["log_dir"] = textOrNull(p_summary.log_dir);
    /* Extras. */
    l_object["exit_status"] = p_summary.exit_status;
    l_object["error"] = textOrNull(p_summary.error);
    l_object["compatibility_name"] = resultJson(harness::Step::CheckCompatibility, l_compatibility);
    l_object["media_name"] = resultJson(harness::Step::CheckMedia, l_media);
    l_object["upgrade_name"] = resultJson(harness::Step::Upgrade, l_upgrade);
    Json l_outcomes = Json::array();
    for (const CountryOutcome& l_outcome : p_summary.outcomes) {
        l_outcomes.push_back(outcomeJson(l_outcome));
    }
    l_object["outcomes"] = l_outcomes;
    l_object["reasons"] = p_summary.reasons;
    l_object["warnings"] = p_summary.warnings;
    l_object["notes"] = p_summary.notes;
    l_object["interrupted"] = p_summary.interrupted;
    l_object["cancel_sent"] = p_summary.cancel_sent;
    l_object["verify"] = p_summary.verify ? verifyObject(*p_summary.verify) : Json(nullptr);
    l_object["medium_dir"] = textOrNull(p_summary.options.medium);
    l_object["card_dir"] = textOrNull(p_summary.options.card);
    l_object["unit_dir"] = textOrNull(p_summary.options.unit);
    l_object["report"] = textOrNull(p_summary.report);
    // A negative card_free means it is unknown and prints as null.
    l_object["card_free"] = p_summary.card_free >= 0 ? Json(p_summary.card_free) : Json(nullptr);
    l_object["step_log"] = textOrNull(p_summary.step_log);
    l_object["seconds"] = p_summary.seconds;
    // An indent of -1 puts the object on one line, as the last line of a --json-lines stream
    // needs.
    return l_object.dump(p_indent) + "\n";
}

std::string verifyJson(const VerifyResult& p_result, int p_exit_status,
                       const std::string& p_error) {
    Json l_object = verifyObject(p_result);
    l_object["exit_status"] = p_exit_status;
    l_object["error"] = textOrNull(p_error);
    return l_object.dump(2) + "\n";
}

// Has the same keys as verifyJson, with "faithful" null and an empty "differences" list, so a
// script reads a failed verify and a finished one the same way.
std::string verifyErrorJson(int p_exit_status, const std::string& p_error) {
    Json l_object;
    l_object["faithful"] = nullptr;
    l_object["differences"] = Json::array();
    l_object["exit_status"] = p_exit_status;
    l_object["error"] = textOrNull(p_error);
    return l_object.dump(2) + "\n";
}

}  // namespace mapupg
