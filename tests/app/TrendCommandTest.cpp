// kxv results with its filters and CSV, and kxv trend, on a validation database of runs with
// values chosen by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "datamanager/CKXVDataManager.h"
#include "specs/BuiltInSpecs.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

// One stored optics run; SetUp writes these into the database, and the tests rebuild the same list
// to compute the results they expect.
struct StoredRun {
    COleDateTime when;
    int target;  // 0 low, 1 high
    const char* serial;
    const char* user;
    double rp1CV;
    // Only the aborted run overrides this default, and the trend series must leave it out.
    COpticalRunInfo::eOpticalResult result = COpticalRunInfo::eOpticalCompleted;
};

// The high series: a baseline of 20 alternating 6.0 and 6.4 (mean 6.2, sd sqrt(0.8 / 19)),
// then five points placed on z = 2.5, 0, 3.5, 2.2 and -2.5.
const double kSd = std::sqrt(0.8 / 19);
// Indexed by day minus 21, so the value of day 23 is 6.2 + 3.5 * kSd, and trend should report that
// point's z as 3.5.
const double kTail[] = {2.5, 0, 3.5, 2.2, -2.5};

// Rebuilt on each call, so SetUp and the filter tests read identical data.
std::vector<StoredRun> Runs() {
    std::vector<StoredRun> runs;
    for (int day = 1; day <= 25; ++day) {
        // Odd days give 6.0 and even days 6.4, so days 1 to 20 average 6.2; each deviates by 0.2,
        // giving a squared sum of 20 * 0.04 = 0.8, divided by 19.
        const double value = day <= 20 ? (day % 2 ? 6.0 : 6.4) : 6.2 + kTail[day - 21] * kSd;
        runs.push_back({COleDateTime(2026, 11, day, 10, 0, 0), 1, "SN-1", "Ann", value});
    }
    // Low target runs of another instrument and operator, and an aborted high run.
    for (int day = 5; day <= 7; ++day) {
        // Days 5 to 7 at 15:00 give values 5.0, 5.1 and 5.2; the operator name holds a comma and
        // quotes to test CSV quoting and the operator filter.
        runs.push_back(
            {COleDateTime(2026, 11, day, 15, 0, 0), 0, "SN-2", "Smith, \"Jo\"", 4.5 + day * 0.1});
    }
    // An aborted high run of SN-1 with an outlying value, on day 10 at noon, between the completed
    // runs.
    runs.push_back({COleDateTime(2026, 11, 10, 12, 0, 0), 1, "SN-1", "Ann", 9.9,
                    COpticalRunInfo::eOpticalAborted});
    // Sorted by time, so the list order is the oldest-first order the commands print; no two runs
    // share a time.
    std::sort(runs.begin(), runs.end(),
              [](const StoredRun& a, const StoredRun& b) { return a.when < b.when; });
    return runs;
}

// Formats a time the way the "key" field of results and trend shows it, with a literal Z.
std::string Key(const COleDateTime& when) {
    return when.Format("%Y-%m-%dT%H:%M:%SZ").str();
}

class TrendCommandTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        // The database is filled directly through the data manager; the commands under test only
        // read it.
        CKXVDataManager manager((m_scratch / "validation.mdb").c_str(), false, true);
        std::unique_ptr<CValidationSpecSet> low, high;
        // RevE supplies both spec sets, and each run is validated against the set of its target.
        BuildBuiltInSpec("RevE", low, high);
        // Newest first, so that the order the rows were added in is not the order of their keys.
        const std::vector<StoredRun> runs = Runs();
        for (auto stored = runs.rbegin(); stored != runs.rend(); ++stored) {
            const StoredRun& run = *stored;
            const CKXValidationInputInfo info(
                run.user, "Unrestricted", false, run.serial, "4.0",
                static_cast<CKXValidationInputInfo::enumRP1TargetType>(run.target), nullptr);
            // Every run uses control 9999991 and spec RevE, so filtering on those takes all runs,
            // and any other control or spec takes none.
            const CValidationInput input(0, info, run.when, "9999991", "RevE",
                                         COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
            const CValidationSpecSet& set = run.target ? *high : *low;
            manager.AddOpticalResults(
                input, COptValidator(*set.GetOpticsSpecData(),
                                     COpticalRunInfo(run.result, 5600, 3700, 3900, 16800, 4.2, 5.1,
                                                     run.rp1CV, 612.5, 17000)));
            // Only day 3's run, a high run of SN-1, also gets a fluidics result, so SN-2 has no
            // fluidics data.
            if (run.when.GetDay() == 3) {
                manager.AddFluidicsResults(
                    input, CFluidicsValidator(
                               *set.GetFluidicsSpecData(),
                               CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted,
                                                612.5, 17000)));
            }
        }
    }

    // Starts with a space, so callers append it directly to their arguments.
    std::string Db() const { return " --db " + Scratch("validation.mdb"); }

    json Json(const std::string& args) const {
        const Outcome o = Kxv(args + Db());
        // The check is not fatal, so the test goes on, and json::parse then throws on output that
        // is not JSON, such as an empty string.
        EXPECT_EQ(o.exitCode, 0) << args << "\n" << o.err;
        return json::parse(o.out);
    }
};

// RFC 4180 records: quoted fields may hold commas, doubled quotes and line ends.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Starts with one record of one empty field; each comma adds a field, and each CRLF starts a
    // record.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote, and the closing quote is not
            // copied.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                records.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                records.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.emplace_back(1);
            ++i;
        } else if (c == '\r' || c == '\n') {
            ADD_FAILURE() << "a bare line end outside quotes at " << i;
        } else {
            records.back().back() += c;
        }
    }
    // A trailing CRLF leaves one empty record: "a,b\r\n" gives {{"a","b"},{""}}, and the last
    // record is dropped.
    if (records.back() == std::vector<std::string>(1)) {
        records.pop_back();
    }
    return records;
}

// Whether a CSV field holds the JSON value.
bool Holds(const std::string& field, const json& value) {
    if (value.is_null())
        return field.empty();
    if (value.is_string())
        return field == value.get<std::string>();
    if (value.is_boolean())
        return field == (value.get<bool>() ? "true" : "false");
    // Compared after stod, so a field of "6.20" matches 6.2, but the double values must be exactly
    // equal.
    if (value.is_number())
        return !field.empty() && std::stod(field) == value.get<double>();
    if (value.is_array()) {
        std::string joined;
        for (size_t i = 0; i < value.size(); ++i) {
            joined += (i ? ";" : "") + (value[i].is_null() ? "" : value[i].dump());
        }
        std::string normal;  // numbers as the field writes them may differ in form
        std::stringstream parts(field);
        std::string part;
        size_t i = 0;
        // Array elements are written joined by ';'; each part is checked against its element, and
        // a null element is an empty part.
        while (std::getline(parts, part, ';')) {
            if (i >= value.size() || !Holds(part, value[i]))
                return false;
            ++i;
        }
        // An empty field yields no part, so it matches only an empty array, with i staying 0.
        return i == value.size() || (value.empty() && field.empty());
    }
    return false;
}

// Every leaf of object under its dotted path (arrays of plain values are leaves).
void Leaves(const json& value, const std::string& path, std::map<std::string, json>& out) {
    // An array with no object or array inside counts as one leaf; an empty array is plain too.
    const bool plainArray =
        value.is_array() &&
        std::none_of(value.begin(), value.end(), [](const json& e) { return e.is_structured(); });
    if (value.is_object() || (value.is_array() && !plainArray)) {
        for (const auto& [key, element] : value.items()) {
            // items() keys array elements by their index, so a nested array gives paths such as
            // "a.0.b".
            Leaves(element, path.empty() ? key : path + "." + key, out);
        }
    } else {
        out[path] = value;
    }
}

// Each case pairs the arguments with a predicate over Runs(); the expected keys stay oldest first,
// so both the chosen runs and their order are checked.
TEST_F(TrendCommandTest, FiltersTakeExactlyTheRunsTheyName) {
    const struct {
        const char* args;
        std::function<bool(const StoredRun&)> takes;
    } cases[] = {
        {"", [](const StoredRun&) { return true; }},
        {"--serial SN-2", [](const StoredRun& r) { return std::string(r.serial) == "SN-2"; }},
        {"--operator 'Smith, \"Jo\"'", [](const StoredRun& r) { return r.user[0] == 'S'; }},
        {"--since 2026-11-05 --until 2026-11-06",
         [](const StoredRun& r) { return r.when.GetDay() >= 5 && r.when.GetDay() <= 6; }},
        {"--since 2026-11-24", [](const StoredRun& r) { return r.when.GetDay() >= 24; }},
        {"--until 2026-11-01", [](const StoredRun& r) { return r.when.GetDay() == 1; }},
        {"--control 9999991 --spec RevE", [](const StoredRun&) { return true; }},
        {"--control 1234567", [](const StoredRun&) { return false; }},
        {"--spec RevA", [](const StoredRun&) { return false; }},
        {"--serial SN-1 --since 2026-11-09 --until 2026-11-10",
         [](const StoredRun& r) {
             // Index 3 of "SN-1" is '1', so this takes SN-1 runs of days 9 and 10, including the
             // aborted one.
             return r.serial[3] == '1' && r.when.GetDay() >= 9 && r.when.GetDay() <= 10;
         }},
    };
    for (const auto& c : cases) {
        // --procedure optics keeps day 3's fluidics row from adding its key a second time.
        const json listed = Json(std::string("results --procedure optics --json ") + c.args);
        std::vector<std::string> expected;
        for (const StoredRun& run : Runs()) {
            if (c.takes(run))
                expected.push_back(Key(run.when));
        }
        std::vector<std::string> keys;
        for (const json& result : listed)
            keys.push_back(result["key"]);
        EXPECT_EQ(keys, expected) << c.args;
    }
    // --last takes the newest results after the other filters, still printed oldest first.
    const json last = Json("results --json --serial SN-1 --last 3");
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0]["key"], "2026-11-23T10:00:00Z");
    EXPECT_EQ(last[2]["key"], "2026-11-25T10:00:00Z");
    // Both procedures of a run, in a validation's order.
    const json third = Json("results --json --since 2026-11-03 --until 2026-11-03");
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0]["procedure"], "optics");
    EXPECT_EQ(third[1]["procedure"], "fluidics");
}

TEST_F(TrendCommandTest, CsvHoldsWhatTheJsonHolds) {
    // The last range takes in day 3's fluidics row, so rows of both procedures share one header.
    for (const char* filter : {"", " --serial SN-2", " --since 2026-11-03 --until 2026-11-05"}) {
        const json all = Json(std::string("results --json") + filter);
        const Outcome csv = Kxv(std::string("results --csv") + filter + Db());
        ASSERT_EQ(csv.exitCode, 0) << csv.err;
        const auto records = ParseCsv(csv.out);
        // One header record, then one record for each JSON result.
        ASSERT_EQ(records.size(), all.size() + 1) << filter;
        const std::vector<std::string>& header = records[0];
        for (size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(records[i + 1].size(), header.size());
            std::map<std::string, json> leaves;
            // Every leaf of the result needs a column named by its dotted path, holding the same
            // value.
            Leaves(all[i], "", leaves);
            std::map<std::string, std::string> fields;
            for (size_t c = 0; c < header.size(); ++c)
                fields[header[c]] = records[i + 1][c];
            for (const auto& [path, value] : leaves) {
                ASSERT_TRUE(fields.count(path)) << "no column " << path;
                EXPECT_TRUE(Holds(fields[path], value))
                    << path << ": " << fields[path] << " vs " << value.dump();
                // Matched columns are removed, so those left over must belong to the other
                // procedure and be empty.
                fields.erase(path);
            }
            for (const auto& [column, field] : fields) {
                EXPECT_EQ(field, "") << column << " is not in the JSON of " << all[i]["procedure"];
            }
        }
    }
    // A name with a comma and quotes survives the round trip.
    const auto records = ParseCsv(Kxv("results --csv --serial SN-2" + Db()).out);
    // A header and SN-2's three runs.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1][1], "Smith, \"Jo\"");
}

TEST_F(TrendCommandTest, TableShowsOperatorAndSerialNumber) {
    // The newest SN-2 run is day 7 at 15:00, and its table line must start at offset 0.
    const Outcome o = Kxv("results --serial SN-2 --last 1" + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out.find("2026-11-07T15:00:00Z  optics   9999991 (Low)  RevE  serial SN-2  "
                         "operator Smith, \"Jo\"  Failed [failed]"),
              0u)
        << o.out;
    // A filter that matches nothing prints one line instead of an empty table.
    EXPECT_EQ(Kxv("results --spec RevA" + Db()).out, "No stored results.\n");
}

TEST_F(TrendCommandTest, TrendJudgesTheNewestRunsSeries) {
    // Without options, the series follows the newest run, which is day 25's high SN-1 run of
    // control 9999991 on RevE.
    const json trend = Json("trend optics.rp1_cv --json");
    EXPECT_EQ(trend["metric"], "optics.rp1_cv");
    EXPECT_EQ(trend["control_number"], "9999991");
    EXPECT_EQ(trend["target"], "High");
    EXPECT_EQ(trend["specification"], "RevE");
    // The default baseline here is the first 20 points, whose mean is 6.2 and sd is kSd.
    EXPECT_EQ(trend["baseline"]["n"], 20);
    EXPECT_NEAR(trend["baseline"]["mean"].get<double>(), 6.2, 1e-12);
    EXPECT_NEAR(trend["baseline"]["sd"].get<double>(), kSd, 1e-12);
    std::unique_ptr<CValidationSpecSet> low, high;
    BuildBuiltInSpec("RevE", low, high);
    const auto range = high->GetOpticsSpecData()->GetRP1PercentCVRange();
    // The limits are RevE's high RP1 CV range, taken from the built-in spec.
    EXPECT_EQ(trend["limits"]["low"], range.first);
    EXPECT_EQ(trend["limits"]["high"], range.second);

    // 25 completed high runs; the aborted one and the low runs are not in it.
    const json& points = trend["points"];
    ASSERT_EQ(points.size(), 25u);
    const std::map<size_t, std::vector<std::string>> fired = {
        {20, {"1-2s"}}, {22, {"1-2s", "1-3s"}}, {23, {"1-2s", "2-2s"}}, {24, {"1-2s", "R-4s"}}};
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i]["key"], Key(COleDateTime(2026, 11, static_cast<int>(i) + 1, 10, 0, 0)));
        const auto f = fired.find(i);
        EXPECT_EQ(points[i]["rules"].get<std::vector<std::string>>(),
                  f == fired.end() ? std::vector<std::string>() : f->second)
            << i;
        // Each value lies inside RevE's high limits, so no point is outside the spec.
        EXPECT_EQ(points[i]["within_spec"], true);
    }
    EXPECT_NEAR(points[22]["z"].get<double>(), 3.5, 1e-9);

    // The CSV carries the same points.
    const auto records = ParseCsv(Kxv("trend optics.rp1_cv --csv" + Db()).out);
    // A header and 25 points.
    ASSERT_EQ(records.size(), 26u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"key", "value", "z", "rules", "within_spec"}));
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(records[i + 1][0], points[i]["key"]);
        EXPECT_TRUE(Holds(records[i + 1][1], points[i]["value"]));
        EXPECT_TRUE(Holds(records[i + 1][2], points[i]["z"]));
        // The rules are joined by ';' in one field and checked through Holds' array branch.
        EXPECT_TRUE(Holds(records[i + 1][3], points[i]["rules"])) << records[i + 1][3];
        EXPECT_EQ(records[i + 1][4], "true");
    }
}

TEST_F(TrendCommandTest, TrendOptionsChooseSeriesAndBaseline) {
    // The low target: three points of another instrument.
    json trend = Json("trend optics.rp1_cv --json --target low");
    EXPECT_EQ(trend["target"], "Low");
    EXPECT_EQ(trend["instrument"], "SN-2");
    ASSERT_EQ(trend["points"].size(), 3u);
    // With only three points in the series, the baseline takes all three.
    EXPECT_EQ(trend["baseline"]["n"], 3);
    // A filter that takes only low runs defaults to their target.
    EXPECT_EQ(Json("trend optics.rp1_cv --json --serial SN-2")["target"], "Low");
    // --last keeps the newest points; the baseline is the first of those.
    trend = Json("trend optics.rp1_cv --json --last 6 --baseline 4");
    ASSERT_EQ(trend["points"].size(), 6u);
    // --last 6 keeps days 20 to 25, and --baseline 4 takes days 20 to 23.
    EXPECT_EQ(trend["points"][0]["key"], "2026-11-20T10:00:00Z");
    EXPECT_EQ(trend["baseline"]["n"], 4);
    // Baseline by dates: days 1 to 4.
    trend =
        Json("trend optics.rp1_cv --json --baseline-since 2026-11-01 --baseline-until 2026-11-04");
    // The baseline dates take days 1 to 4, while the series keeps all 25 points.
    EXPECT_EQ(trend["baseline"]["n"], 4);
    EXPECT_EQ(trend["points"].size(), 25u);
    // Another metric of the same runs: every value equal, no spread.
    const Outcome flat = Kxv("trend optics.dd_median" + Db());
    // Every dd_median value is equal, so no z can be computed, and the command refuses with exit
    // code 2.
    EXPECT_EQ(flat.exitCode, 2);
    EXPECT_NE(flat.err.find("standard deviation is 0"), std::string::npos) << flat.err;
    // The text table marks the rules.
    const Outcome table = Kxv("trend optics.rp1_cv" + Db());
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("1-2s 1-3s"), std::string::npos) << table.out;
    // 3 rejected are indexes 22, 23 and 24 (1-3s, 2-2s, R-4s), and 1 warning is index 20, which
    // fires only 1-2s.
    EXPECT_NE(table.out.find("25 points, 3 rejected, 1 warnings"), std::string::npos) << table.out;
    EXPECT_NE(Kxv("trend --list" + Db()).out.find("fluidics.carry_over"), std::string::npos);
}

TEST_F(TrendCommandTest, BadInputIsRefusedWithOneLine) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"trend optics.nothing", "no metric named"},
        {"trend", "name a metric"},
        {"trend optics.rp1_cv --baseline 30", "asks for 30 points, the series has 25"},
        {"trend optics.rp1_cv --baseline 1", "it needs at least 2"},
        {"trend optics.rp1_cv --since 2026-11-25", "1 point"},
        {"trend optics.rp1_cv --baseline-since 2026-12-01", "0 points"},
        {"trend optics.rp1_cv --since 2026-13-01", "--since takes a day as YYYY-MM-DD"},
        {"trend optics.rp1_cv --until 26-11-01", "--until takes a day"},
        {"trend fluidics.carry_over --serial SN-2", "no completed result"},
        {"trend optics.rp1_cv --chart out.txt", "--chart writes FILE.svg"},
        {"results --since 2026-11-05 --until 2026-11-04", "is after --until"},
        {"results --operator \"$(printf 'a\\tb')\"", "operator"},
    };
    // Each bad input must exit with 2, write a message containing the expected words, and print
    // nothing to standard output.
    for (const auto& c : cases) {
        const Outcome o = Kxv(std::string(c.args) + Db());
        EXPECT_EQ(o.exitCode, 2) << c.args << "\n" << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << "\n" << o.err;
        EXPECT_TRUE(o.out.empty()) << c.args << "\n" << o.out;
    }
    // The refused --chart out.txt must not have left a file.
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "out.txt"));
}

TEST_F(TrendCommandTest, ChartFilesAreWrittenWithoutADisplay) {
    for (const char* name : {"chart.svg", "chart.png", "chart.pdf"}) {
        const Outcome o = Kxv(std::string("trend optics.rp1_cv --chart ") + Scratch(name) + Db());
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const std::string bytes = kxv::test::ReadAll(m_scratch / name);
        // Each extension must produce a file of more than 1000 bytes, with no display available.
        EXPECT_GT(bytes.size(), 1000u) << name;
    }
    EXPECT_EQ(kxv::test::ReadAll(m_scratch / "chart.pdf").rfind("%PDF-", 0), 0u);
    // Bytes 1 to 3 of the PNG signature spell "PNG".
    EXPECT_EQ(kxv::test::ReadAll(m_scratch / "chart.png").substr(1, 3), "PNG");
    // A folder that does not exist: bad input, and no file.
    const Outcome o = Kxv("trend optics.rp1_cv --chart " + Scratch("no/such/chart.svg") + Db());
    // A missing folder counts as bad input, with exit code 2.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("does not exist"), std::string::npos) << o.err;
}

}  // namespace
