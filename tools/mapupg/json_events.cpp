/*
 * Streams the run as JSON lines, one object per observer callback, each written and flushed as
 * soon as the run reaches that point. Every object starts with an "event" key naming the callback,
 * followed by that callback's fields. Countries, outcomes, results and empty text are shaped by
 * the same helpers that build the final --json object, so a script reads them alike in both. No
 * state is kept between events apart from the stream itself.
 */
#include "json_events.h"

#include "json_output.h"
#include "result_names.h"

namespace mapupg {

namespace {

/* Flushed at once: a script reads the events while the run goes on. */
void emit(std::ostream& p_out, const Json& p_event) {
    p_out << p_event.dump() << "\n";
    p_out.flush();
}

// ordered_json keeps insertion order, so setting "event" here keeps it the first key on every
// line.
Json event(const char* p_name) {
    Json l_event;
    l_event["event"] = p_name;
    return l_event;
}

}  // namespace

void JsonEvents::unitReady(const RunSummary& p_summary) {
    Json l_event = event("unit");
    l_event["medium_dir"] = p_summary.options.medium;
    l_event["card_dir"] = p_summary.options.card;
    l_event["unit_dir"] = p_summary.options.unit;
    l_event["log_dir"] = textOrNull(p_summary.log_dir);
    emit(m_out, l_event);
}

void JsonEvents::countriesRead(const RunSummary& p_summary) {
    Json l_event = event("countries");
    l_event["countries"] = Json::array();
    for (const harness::CountryInfo& l_country : p_summary.countries) {
        l_event["countries"].push_back(countryJson(l_country));
    }
    emit(m_out, l_event);
}

void JsonEvents::stepStarted(harness::Step p_step) {
    Json l_event = event("step_start");
    l_event["step"] = harness::stepName(p_step);
    emit(m_out, l_event);
}

void JsonEvents::upgradeComing(const RunSummary& p_summary) {
    Json l_event = event("upgrade_coming");
    l_event["warnings"] = p_summary.warnings;
    l_event["notes"] = p_summary.notes;
    l_event["cartography_replaced"] = p_summary.cartography_replaced;
    emit(m_out, l_event);
}

void JsonEvents::progress(const harness::ProgressReport& p_report,
                          const CountryProgress& p_country) {
    Json l_event = event("progress");
    l_event["percent"] = p_report.percent;
    l_event["position"] = p_report.position;
    l_event["cid"] = textOrNull(p_country.cid);
    l_event["pass"] = p_country.pass;
    l_event["doing"] = p_country.doing;
    emit(m_out, l_event);
}

void JsonEvents::countryDone(const CountryProgress& p_country, const CountryOutcome& p_outcome) {
    Json l_event = event("country_done");
    // Number 0 is reported as the outcome cartography_deleted with a null cid, instead of a
    // country's outcome object.
    if (p_country.number == 0) {
        l_event["cid"] = nullptr;
        l_event["outcome"] = "cartography_deleted";
    } else {
        Json l_outcome = outcomeJson(p_outcome);
        // update merges the outcome's keys after "event". The cid set next overwrites the
        // outcome's own cid with the progress one, and an empty cid becomes null.
        l_event.update(l_outcome);
        l_event["cid"] = textOrNull(p_country.cid);
        l_event["pass"] = p_country.pass;
    }
    emit(m_out, l_event);
}

void JsonEvents::stepEnded(const harness::StepOutcome& p_outcome) {
    Json l_event = event("step_end");
    l_event["step"] = harness::stepName(p_outcome.step);
    // The result goes out twice: as the raw number, which is null when the step gave none, and
    // through resultJson as its name.
    l_event["result"] = p_outcome.result ? Json(*p_outcome.result) : Json(nullptr);
    l_event["result_name"] = resultJson(p_outcome.step, p_outcome.result);
    l_event["ended"] = p_outcome.task_ended;
    emit(m_out, l_event);
}

void JsonEvents::notification(const std::string& p_name) {
    Json l_event = event("notification");
    l_event["name"] = p_name;
    emit(m_out, l_event);
}

void JsonEvents::interrupted(const std::string& p_what) {
    Json l_event = event("interrupted");
    l_event["what"] = p_what;
    emit(m_out, l_event);
}

void JsonEvents::verifyStarted() { emit(m_out, event("verify_start")); }

void JsonEvents::verifyProgress(int p_percent) {
    Json l_event = event("verify_progress");
    l_event["percent"] = p_percent;
    emit(m_out, l_event);
}

void JsonEvents::verifyEnded(const VerifyResult& p_result) {
    Json l_event = event("verify_end");
    l_event["faithful"] = p_result.faithful;
    // Only the count of differences is streamed; the list itself is in the final object's "verify"
    // entry.
    l_event["differences"] = p_result.differences.size();
    emit(m_out, l_event);
}

}  // namespace mapupg
