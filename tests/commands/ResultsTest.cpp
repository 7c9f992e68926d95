// The stored results as a front end reads them: what the sink is given, how long it holds,
// and the requests refused before anything is opened.
#include "commands/Results.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/StoredRuns.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "specs/BuiltInSpecs.h"

namespace kxv::commands {
namespace {

// Builds a run input on the default control number 9999991 and spec RevE, with the expiry a new
// database is set up with; only the time varies, and RunKey of that time is what Describe prints.
CValidationInput Input(const COleDateTime& when) {
    const CKXValidationInputInfo info("Operator", "Unrestricted", false, "SN-1", "4.0",
                                      CKXValidationInputInfo::enumRP1TargetType(1), nullptr);
    return CValidationInput(4, info, when, "9999991", "RevE", COleDateTime(2008, 10, 15, 0, 0, 0),
                            false, true);
}

// A completed optical run with fixed readings; no test here looks at the readings themselves, only
// at which procedure a stored result holds.
COpticalRunInfo Optics() {
    return COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 5600, 3700, 3900, 3500, 4.2, 5.1,
                           6.3, 612.5, 17000);
}

class ResultsTest : public testing::Test {
protected:
    // SetUp deletes any leftover file so that OpenValidationDatabase makes a fresh database, then
    // stores three results through the manager, which is released when SetUp returns.
    void SetUp() override {
        m_session.database =
            (std::filesystem::path(::testing::TempDir()) / "results-test.mdb").string();
        std::filesystem::remove(m_session.database);
        const auto manager = OpenValidationDatabase(m_session);
        std::unique_ptr<CValidationSpecSet> low, high;
        // Only the high spec set is used to judge the stored results; the low one is never read.
        BuildBuiltInSpec("RevE", low, high);
        // Optics and fluidics at ten, optics alone at eleven.
        const CValidationInput ten = Input(COleDateTime(2026, 12, 12, 10, 0, 0));
        manager->AddOpticalResults(ten, COptValidator(*high->GetOpticsSpecData(), Optics()));
        manager->AddFluidicsResults(
            ten, CFluidicsValidator(*high->GetFluidicsSpecData(),
                                    CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted,
                                                     612.5, 17000)));
        manager->AddOpticalResults(Input(COleDateTime(2026, 12, 12, 11, 0, 0)),
                                   COptValidator(*high->GetOpticsSpecData(), Optics()));
    }
    // Removing the file keeps the next test's SetUp from finding stale results, though SetUp also
    // removes it.
    void TearDown() override { std::filesystem::remove(m_session.database); }

    // The results of request, kept past the read, and whether the sink began before the first.
    std::vector<StoredResult> Read(const ResultsRequest& request, bool& begunFirst) const {
        std::vector<StoredResult> results;
        bool begun = false;
        // begunFirst starts true and can only be cleared: each result ANDs in whether the sink's
        // begin call had already run by then.
        begunFirst = true;
        ReadResults(m_session, request,
                    {[&] { begun = true; },
                     [&](const StoredResult& result) {
                         begunFirst = begunFirst && begun;
                         results.push_back(result);
                     }});
        // The last AND also catches a begin that never ran, including a read that delivered no
        // result at all.
        begunFirst = begunFirst && begun;
        return results;
    }

    Session m_session;
};

// "procedure@key", from the result the procedure names; a result that holds another
// procedure's as well, or none, reads as "mixed".
std::string Describe(const StoredResult& r) {
    // !! turns each part into 0 or 1, so held counts the parts present; for example, a result
    // carrying both optics and fluidics gives 2 and reads as mixed.
    const int held = !!r.optics + !!r.fluidics + !!r.reporter + !!r.classify;
    const bool own =
        (r.procedure == "optics" && r.optics) || (r.procedure == "fluidics" && r.fluidics) ||
        (r.procedure == "reporter" && r.reporter) || (r.procedure == "classify" && r.classify);
    if (held != 1 || !own) {
        return "mixed";
    }
    // RunKey gives the run's time as a key, so the run at ten reads as
    // "optics@2026-12-12T10:00:00Z" in the expected lists.
    return r.procedure + "@" + RunKey(r.input->GetValidationDateTime());
}

TEST_F(ResultsTest, ResultsOutliveTheReadAndHoldTheProcedureTheyName) {
    struct Case {
        std::string procedure;
        long last;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"",
         0,
         {"optics@2026-12-12T10:00:00Z", "fluidics@2026-12-12T10:00:00Z",
          "optics@2026-12-12T11:00:00Z"}},
        // The newest two, kept back until the end, in the same order.
        {"", 2, {"fluidics@2026-12-12T10:00:00Z", "optics@2026-12-12T11:00:00Z"}},
        {"fluidics", 0, {"fluidics@2026-12-12T10:00:00Z"}},
    };
    for (const Case& c : cases) {
        ResultsRequest request;
        request.procedure = c.procedure;
        // A last of 0 sets no limit, as the first case expects all three results; 2 keeps only the
        // two newest.
        request.history.last = c.last;
        bool begunFirst = false;
        const std::vector<StoredResult> results = Read(request, begunFirst);
        // The procedure and limit are streamed into the failure message so that a failing case can
        // be told apart.
        EXPECT_TRUE(begunFirst) << c.procedure << c.last;
        std::vector<std::string> described;
        for (const StoredResult& result : results) {
            // Results read from the local database are expected to carry no instrument name.
            EXPECT_TRUE(result.instrument.empty());
            described.push_back(Describe(result));
        }
        EXPECT_EQ(described, c.expected) << c.procedure << c.last;
    }
}

TEST_F(ResultsTest, RefusedRequestsOpenNothingAndBeginNothing) {
    struct Case {
        const char* name;
        ResultsRequest request;
        const char* message;
    };
    // A server that cannot be reached: a refusal must come before any attempt to connect.
    const std::string nowhere = "host=/nonexistent-kxv-results-test";
    // The vector is sized first and filled by index because each request gets its fields set after
    // the aggregate assignment.
    std::vector<Case> cases(3);
    // Each message is matched as a substring of what(), so only the text given here has to appear.
    cases[0] = {"days", {}, "--since 2026-12-13 is after --until 2026-12-12"};
    cases[0].request.history.since = "2026-12-13";
    cases[0].request.history.until = "2026-12-12";
    cases[1] = {"database and server", {}, "--db and --server exclude each other"};
    cases[1].request.server = nowhere;
    cases[1].request.namedDatabase = true;
    cases[2] = {"review queue of the lab", {}, "--unsigned reads the signatures of the local"};
    cases[2].request.server = nowhere;
    cases[2].request.unsignedOnly = true;

    Session absent = m_session;
    absent.database += ".absent";
    for (const Case& c : cases) {
        bool begun = false;
        try {
            ReadResults(absent, c.request, {[&] { begun = true; }, [](const StoredResult&) {}});
            // Reached only if ReadResults returned instead of throwing; any exception other than
            // UsageError escapes the loop and fails the test.
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
        EXPECT_FALSE(begun) << c.name;
        EXPECT_FALSE(std::filesystem::exists(absent.database)) << c.name;
    }
}

}  // namespace
}  // namespace kxv::commands
