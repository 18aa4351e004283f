/*
 * The bench program's HTML report: its plot (step marks apart, a time axis
 * over the whole run with round ticks, where a fault struck), each country's
 * outcome, the date and the versions; and the report of real runs of the
 * program.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"

#include <medium/medium_builder.h>

#include "country_outcome.h"
#include "html_report.h"

namespace {

namespace fs = std::filesystem;

/* The narrowest a letter of the labels' 11 px sans-serif face is drawn, on average. */
const double k_least_letter_width = 6.0;

/* A run of three countries on a 1 ms tick, its steps at the given milliseconds. */
struct StepTimes {
    // Milliseconds after the run's start tick. With the 1 ms tick that Summary sets, one
    // millisecond is one tick.
    unsigned long launch_ms;
    unsigned long end_ms;
};

// Builds a summary with tick_us 1000 and start_tick 5000 and turns each StepTimes into ticks: {20,
// 4000} becomes launch tick 5020 and end tick 9000. Entries past the fourth are ignored, and fewer
// entries leave the later steps out of the summary.
mapupg::RunSummary Summary(const std::vector<StepTimes>& p_steps, double p_seconds) {
    mapupg::RunSummary l_summary;
    l_summary.options.tick_us = 1000;
    l_summary.start_tick = 5000;
    l_summary.seconds = p_seconds;
    // The three offered countries. FRANCE's entry has "." and 0 where the other two have the old
    // version 6.2 and 80.
    l_summary.countries = {{"001", "FRANCE", "7.2", ".", 100, 0},
                           {"003", "ESPANA", "7.2", "6.2", 100, 80},
                           {"002", "ITALIA", "7.2", "6.2", 100, 80}};
    // Selected in this order, not sorted, so progress position 1 stands for 003 ESPANA, which the
    // fault test relies on.
    l_summary.selected = {"001", "003", "002"};
    // The i-th StepTimes is given the i-th step of this order.
    const harness::Step l_order[] = {harness::Step::CheckCompatibility, harness::Step::CheckMedia,
                                     harness::Step::Upgrade, harness::Step::EndOfUpgrade};
    for (size_t l_i = 0; l_i < p_steps.size() && l_i < 4; l_i++) {
        harness::StepOutcome l_step;
        l_step.step = l_order[l_i];
        // Each step is recorded as launched once and as having ended its task, so only the ticks
        // differ between steps.
        l_step.launch = 0;
        l_step.task_ended = true;
        l_step.launch_tick = l_summary.start_tick + p_steps[l_i].launch_ms;
        l_step.end_tick = l_summary.start_tick + p_steps[l_i].end_ms;
        l_summary.steps.push_back(l_step);
    }
    return l_summary;
}

// Appends a progress record holding the percentage, the position in the selected list and the tick
// p_ms after the run's start.
void AddProgress(mapupg::RunSummary& p_summary, int p_position, int p_percent, unsigned long p_ms) {
    p_summary.records.progress.push_back({p_percent, p_position, p_summary.start_tick + p_ms});
}

// One text element of the page: its content and its position.
struct Label {
    std::string text;
    double x = 0;
    double y = 0;
};

/* Every <text class="p_class" x=".." y=".."...>text</text> of the page. */
std::vector<Label> Labels(const std::string& p_page, const std::string& p_class) {
    // Expects the class, x and y attributes in that order, with any others after y; text elements
    // written another way are not matched and go uncounted.
    std::regex l_pattern("<text class=\"" + p_class +
                         "\" x=\"([-0-9.e]+)\" y=\"([-0-9.e]+)\"[^>]*>([^<]*)</text>");
    std::vector<Label> l_labels;
    for (std::sregex_iterator l_it(p_page.begin(), p_page.end(), l_pattern), l_end; l_it != l_end;
         ++l_it) {
        // Group 1 is x, group 2 y and group 3 the text. stod throws on a captured coordinate that
        // is not a number, which fails the test.
        l_labels.push_back({(*l_it)[3], std::stod((*l_it)[1]), std::stod((*l_it)[2])});
    }
    return l_labels;
}

// Labels on the same row must not overlap, each taken to be at least k_least_letter_width wide per
// letter from its x.
TEST(HtmlReportTest, StepMarksNeverOverlap) {
    // A name for the trace, the four steps' times and the run's length in seconds.
    struct Case {
        const char* name;
        std::vector<StepTimes> steps;
        double seconds;
    } l_cases[] = {
        /* A 1 us tick: steps 1, 2 and the start of 3 within a few ms of a 13 s run. */
        {"crowded start", {{1, 3}, {3, 4}, {4, 12000}, {12000, 13000}}, 13.1},
        {"even steps", {{0, 2000}, {2000, 4000}, {4000, 6000}, {6000, 8000}}, 8.5},
        /* The card check right after the end of the upgrade. */
        {"long card check", {{0, 1}, {1, 2}, {2, 500}, {500, 501}}, 11},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.name);
        mapupg::RunSummary l_summary = Summary(l_case.steps, l_case.seconds);
        // The verify result adds the card-check mark. The cancel at 0 %, with step 3's fault done
        // and a progress record at step 3's launch, adds the cancel mark.
        l_summary.verify = mapupg::VerifyResult{true, {}};
        l_summary.verify_seconds = 0.5;
        l_summary.options.cancel_at_percent = 0;
        l_summary.steps[2].fault_done = true;
        AddProgress(l_summary, 0, 0, l_case.steps[2].launch_ms);
        std::vector<Label> l_marks = Labels(mapupg::htmlReport(l_summary, ""), "mark");
        ASSERT_EQ(6u, l_marks.size());  // four steps, the card check, the cancel
        for (size_t l_a = 0; l_a < l_marks.size(); l_a++) {
            EXPECT_GE(l_marks[l_a].x, 0) << l_marks[l_a].text;
            for (size_t l_b = l_a + 1; l_b < l_marks.size(); l_b++) {
                // Orders each pair by x, so only the left label's width needs checking.
                const Label& l_left =
                    l_marks[l_a].x <= l_marks[l_b].x ? l_marks[l_a] : l_marks[l_b];
                const Label& l_right =
                    l_marks[l_a].x <= l_marks[l_b].x ? l_marks[l_b] : l_marks[l_a];
                // Apart when on different rows, or when the left label's least width ends at or
                // before the right one starts: "card check", 10 letters at x 100, reaches 160, so
                // a mark on its row must start at 160 or later.
                bool l_apart =
                    l_left.y != l_right.y ||
                    l_left.x + k_least_letter_width * static_cast<double>(l_left.text.size()) <=
                        l_right.x;
                EXPECT_TRUE(l_apart) << "'" << l_left.text << "' and '" << l_right.text << "'";
            }
        }
    }
}

/* The axis reaches past the card check that ends the run, its ticks round and distinct. */
TEST(HtmlReportTest, TimeAxisCoversTheWholeRunWithRoundTicks) {
    // steps_end is when the steps end, step 4 included; seconds is the whole run.
    struct Case {
        double steps_end;
        double seconds; /* the whole run, its card check the last 40 % */
    } l_cases[] = {{0.25, 0.43}, {7.8, 13.1}, {360, 600}, {0.0001, 0.002}};
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.seconds);
        // Truncates to whole milliseconds: 7.8 s gives 7800, while 0.0001 s gives 0, so in that
        // case step 3 has no length and the axis rests on the card check alone.
        auto l_end_ms = static_cast<unsigned long>(l_case.steps_end * 1000);
        mapupg::RunSummary l_summary =
            Summary({{0, 0}, {0, 0}, {0, l_end_ms}, {l_end_ms, l_end_ms}}, l_case.seconds);
        l_summary.options.tick_us = 1000;
        l_summary.verify = mapupg::VerifyResult{true, {}};
        // The card check fills the rest of the run: 13.1 - 7.8 gives 5.3 s.
        l_summary.verify_seconds = l_case.seconds - l_case.steps_end;
        // One progress record halfway through step 3 gives the plot a point.
        AddProgress(l_summary, 0, 50, l_end_ms / 2);
        std::vector<Label> l_ticks = Labels(mapupg::htmlReport(l_summary, ""), "tick");
        // Between three and nine ticks, whether the run lasts 2 ms or 600 s.
        ASSERT_GE(l_ticks.size(), 3u);
        EXPECT_LE(l_ticks.size(), 9u);
        double l_step = std::stod(l_ticks[1].text) - std::stod(l_ticks[0].text);
        // Divides the step by its power of ten to leave a figure from 1 to 10: a step of 2 gives
        // 2, and 0.5 gives 5 once log10 is floored to -1. The small nudge keeps an exact power of
        // ten, whose log10 may come out a hair below the integer, from being counted a decade low.
        double l_mantissa = l_step / std::pow(10.0, std::floor(std::log10(l_step) + 1e-9));
        // Round ticks step by 1, 2 or 5 times a power of ten.
        EXPECT_TRUE(std::abs(l_mantissa - 1) < 1e-6 || std::abs(l_mantissa - 2) < 1e-6 ||
                    std::abs(l_mantissa - 5) < 1e-6)
            << l_step;
        for (size_t l_i = 1; l_i < l_ticks.size(); l_i++) {
            EXPECT_NE(l_ticks[l_i - 1].text, l_ticks[l_i].text);
            // Equal spacing within 0.1 % of the step, leaving room for the decimals rounded in the
            // labels.
            EXPECT_NEAR(l_step, std::stod(l_ticks[l_i].text) - std::stod(l_ticks[l_i - 1].text),
                        l_step * 1e-3);
        }
        // The axis starts at zero and ends at the first tick at or past the whole run: for 13.1 s
        // and a 2 s step, the last tick is 14.
        EXPECT_EQ(0, std::stod(l_ticks.front().text));
        EXPECT_GE(std::stod(l_ticks.back().text), l_case.seconds);
        EXPECT_LT(std::stod(l_ticks.back().text), l_case.seconds + l_step);
    }
}

/* The cancel or the removal is marked at the first report of step 3 that reached its percentage,
   on the country it struck. */
TEST(HtmlReportTest, TheFaultIsShownWhereItStruck) {
    struct Case {
        bool cancel;
        const char* row;
    } l_cases[] = {
        {true, "cancel at 50 %: struck at 3.00 s, 003 ESPANA at 60 %"},
        {false, "medium pulled out at 50 %: struck at 3.00 s, 003 ESPANA at 60 %"},
    };
    for (const Case& l_case : l_cases) {
        // Step 3 runs from 20 ms to 4000 ms of a 4.2 s run.
        mapupg::RunSummary l_summary = Summary({{0, 10}, {10, 20}, {20, 4000}, {4000, 4100}}, 4.2);
        (l_case.cancel ? l_summary.options.cancel_at_percent
                       : l_summary.options.remove_medium_at_percent) = 50;
        // Step 3 is marked as having had its fault applied; the page then places it from the
        // progress records.
        l_summary.steps[2].fault_done = true;
        // Position 0 reaches only 45 %, below the 50 % threshold. Position 1 first reaches it with
        // 60 % at 3000 ms, so the fault is set at 3.00 s on selected[1], 003 ESPANA, at 60 %.
        AddProgress(l_summary, 0, 0, 100);
        AddProgress(l_summary, 0, 45, 1000);
        AddProgress(l_summary, 1, 0, 1500);
        AddProgress(l_summary, 1, 40, 2000);
        AddProgress(l_summary, 1, 60, 3000);
        std::string l_page = mapupg::htmlReport(l_summary, "");
        // The page is printed on failure to show which row it holds instead.
        EXPECT_NE(std::string::npos, l_page.find(l_case.row)) << l_page;
        EXPECT_NE(std::string::npos, l_page.find("<line class=\"fault\""));
    }
}

TEST(HtmlReportTest, EachSelectedCountryShowsItsOutcomeAndThePageItsOrigin) {
    mapupg::RunSummary l_summary = Summary({{0, 10}, {10, 20}, {20, 4000}, {4000, 4100}}, 4.2);
    l_summary.started_at = "2026-12-13 09:22:05 +0000";
    // These show on the page as "mapupg 0.1.0" and as the plugin, sub-version and interface
    // numbers, each after its word, as checked below.
    l_summary.tool_version = "0.1.0";
    l_summary.version_of_plugin = 100;
    l_summary.sub_version = "1.0";
    l_summary.version_of_interface = 6;
    using State = mapupg::CountryOutcome::State;
    // ITALIA is absent with temp_left true, which adds the TEMP_002 note to its words.
    l_summary.outcomes = {{"001", "FRANCE", State::Installed, "7.2"},
                          {"003", "ESPANA", State::OldKept, "6.2"},
                          {"002", "ITALIA", State::Absent, "", true, false}};
    // One progress record is enough for the page to hold a plot.
    AddProgress(l_summary, 0, 92, 1000);
    std::string l_page = mapupg::htmlReport(l_summary, "");
    // Installed rows carry class "ok", absent ones "ko" and old-kept ones none. The .* skips the
    // cells between, and the parentheses are escaped for the regex.
    for (const char* l_row :
         {"<td>001</td><td>FRANCE</td>.*<td class=\"ok\">installed 7.2</td></tr>",
          "<td>003</td><td>ESPANA</td>.*<td>old data 6.2 kept</td></tr>",
          "<td>002</td><td>ITALIA</td>.*<td class=\"ko\">absent from the card; MAPPE/TEMP_002 "
          "\\(the new data, whole or not\\) is left</td></tr>"}) {
        EXPECT_TRUE(std::regex_search(l_page, std::regex(l_row))) << l_row;
    }
    // One installed outcome out of the three selected countries gives the count.
    for (const char* l_part : {"1 of 3 selected countries installed", "2026-12-13 09:22:05",
                               "mapupg 0.1.0", "plugin 100", "sub-version 1.0", "interface 6"}) {
        EXPECT_NE(std::string::npos, l_page.find(l_part)) << l_part;
    }
}

TEST(HtmlReportTest, ARunWithoutStep3HasNoPlot) {
    // Only step 1 is in the summary, so there is no step 3 to plot.
    mapupg::RunSummary l_summary = Summary({{0, 10}}, 0.02);
    std::string l_page = mapupg::htmlReport(l_summary, "");
    EXPECT_EQ(std::string::npos, l_page.find("<svg"));
    EXPECT_NE(std::string::npos, l_page.find("Step 3 did not run"));
}

/* The sample medium and a card of older data, upgraded by the program with a report. */
class HtmlReportRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own folder holding the built sample medium, with the module, and a
        // card of the older installation.
        ASSERT_TRUE(m_temp.Make("html_report"));
        m_root = m_temp.Path();
        medium::Medium l_medium = medium::sampleMedium();
        l_medium.pluginModule = UPGPLUGIN_MODULE_PATH;
        medium::buildMedium(l_medium, (m_root / "medium").string());
        fs::create_directories(m_root / "card");
        medium::buildCard(medium::olderInstallation(l_medium), (m_root / "card").string());
    }

    // Runs the command on the fixture's medium and card, with a 20 us tick and the report written
    // to report.html in the root, then the extra arguments. It checks the exit status and returns
    // the page.
    std::string Report(const std::string& p_command, const std::vector<std::string>& p_more,
                       int p_status) {
        std::vector<std::string> l_arguments = {p_command,
                                                "--medium",
                                                (m_root / "medium").string(),
                                                "--card",
                                                (m_root / "card").string(),
                                                "--tick-us",
                                                "20",
                                                "--report",
                                                (m_root / "report.html").string()};
        l_arguments.insert(l_arguments.end(), p_more.begin(), p_more.end());
        // The program runs with the test's root as its working folder.
        program_runner::Outcome l_outcome = program_runner::Run(MAPUPG_PATH, l_arguments, m_root);
        EXPECT_EQ(p_status, l_outcome.status) << l_outcome.out << l_outcome.err;
        return program_runner::ReadAll(m_root / "report.html");
    }

    TempFolder m_temp;
    fs::path m_root;
};

/* A cancel at the first report of two countries: both keep their old data, and the report says
   so, with the cancel on the first. */
TEST_F(HtmlReportRunTest, ACancelledRunReportsEachCountryAndTheCancel) {
    // The cancelled run exits with status 1 yet still writes its report.
    std::string l_page = Report("run", {"--select", "003,002", "--cancel-at-percent", "0"}, 1);
    // Each country shows old data kept with whatever version it had, and the cancel is placed on
    // 003 ESPANA, the first selected, at 0 %.
    for (const char* l_part : {"<td>003</td><td>ESPANA</td>.*old data [0-9.]+ kept[^<]*</td></tr>",
                               "<td>002</td><td>ITALIA</td>.*old data [0-9.]+ kept[^<]*</td></tr>",
                               "cancel at 0 %: struck at .* s, 003 ESPANA at 0 %",
                               "<line class=\"fault\"", "Run of [0-9]{4}-[0-9]{2}-[0-9]{2} "}) {
        EXPECT_TRUE(std::regex_search(l_page, std::regex(l_part))) << l_part;
    }
    /* The version the report shows is the one --version prints ("mapupg 1.1"). */
    program_runner::Outcome l_version = program_runner::Run(MAPUPG_PATH, {"--version"}, m_root);
    ASSERT_EQ(0, l_version.status) << l_version.err;
    // Keeps only the first line of the --version output.
    std::string l_tool = l_version.out.substr(0, l_version.out.find('\n'));
    ASSERT_TRUE(std::regex_match(l_tool, std::regex("mapupg [0-9]+\\.[0-9]+.*"))) << l_tool;
    // The report must carry that line followed by " &middot;".
    EXPECT_NE(std::string::npos, l_page.find(l_tool + " &middot;")) << l_tool;
}

TEST_F(HtmlReportRunTest, TheCardCheckIsOnTheTimeAxis) {
    std::string l_page = Report("run", {}, 0);
    // The page of a full run has three legend labels.
    EXPECT_EQ(3u, Labels(l_page, "legend").size());
    std::vector<Label> l_marks = Labels(l_page, "mark");
    ASSERT_FALSE(l_marks.empty());
    // Marks are read in page order, and the card check's must come last, after the steps.
    EXPECT_EQ("card check", l_marks.back().text);
    // The summary table also gives the card check's seconds.
    EXPECT_TRUE(std::regex_search(l_page, std::regex("<tr><td>Card check</td><td>[0-9.]+</td>")));
}

TEST_F(HtmlReportRunTest, ListReportsWithoutAPlot) {
    // list still writes a report holding the country table, but draws no plot.
    std::string l_page = Report("list", {}, 0);
    EXPECT_NE(std::string::npos, l_page.find("<td>002</td><td>ITALIA</td>"));
    EXPECT_EQ(std::string::npos, l_page.find("<svg"));
}

}  // namespace
