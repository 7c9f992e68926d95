// kxv results and kxv show on a validation database whose runs are written through the data
// manager, as the validation manager writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "datamanager/CKXVDataManager.h"
#include "specs/BuiltInSpecs.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

class ResultsCommandTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        CKXVDataManager manager((m_scratch / "validation.mdb").c_str(), false, true);
        std::unique_ptr<CValidationSpecSet> low, high;
        BuildBuiltInSpec("RevE", low, high);
        // A full run at the high target that passes everything...
        const CValidationInput full = Input(COleDateTime(2026, 12, 12, 10, 0, 0), 1);
        manager.AddOpticalResults(full, COptValidator(*high->GetOpticsSpecData(), Optics(5600)));
        manager.AddFluidicsResults(
            full,
            CFluidicsValidator(
                *high->GetFluidicsSpecData(),
                CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000)));
        manager.AddReporterResults(
            full,
            CRptValidator(*high->GetReporterSpecData(),
                          CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                           {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000)));
        manager.AddClassifyResults(
            full, CClassifyValidator(
                      *high->GetClassifySpecData(),
                      CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                       {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
                                       85.0, 612.5, 17000)));
        // ...and an optics run at the low target an hour later that fails its DD median.
        manager.AddOpticalResults(Input(COleDateTime(2026, 12, 12, 11, 0, 0), 0),
                                  COptValidator(*low->GetOpticsSpecData(), Optics(4700)));
    }

    static CValidationInput Input(const COleDateTime& when, int target) {
        const CKXValidationInputInfo info(
            "Operator", "Unrestricted", false, "SN-1", "4.0",
            static_cast<CKXValidationInputInfo::enumRP1TargetType>(target), nullptr);
        return CValidationInput(target == 1 ? 4 : 0, info, when, "9999991", "RevE",
                                COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
    }
    static COpticalRunInfo Optics(double ddMedian) {
        return COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, ddMedian, 3700, 3900, 3500, 4.2,
                               5.1, 6.3, 612.5, 17000);
    }
    std::string Db() const { return " --db " + Scratch("validation.mdb"); }
};

TEST_F(ResultsCommandTest, ResultsListEveryStoredResultOldestFirst) {
    const Outcome o = Kxv("results --json" + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const json all = json::parse(o.out);
    ASSERT_EQ(all.size(), 5u);
    const char* order[] = {"optics", "fluidics", "reporter", "classify", "optics"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i]["procedure"], order[i]) << i;
        EXPECT_EQ(all[i]["control_number"], "9999991");
        EXPECT_EQ(all[i]["specification"], "RevE");
        EXPECT_EQ(all[i]["serial_number"], "SN-1");
    }
    EXPECT_EQ(all[0]["key"], "2026-12-12T10:00:00Z");
    EXPECT_EQ(all[0]["target"], "High");
    // The high target's RP1 median range is 14833 - 19251: 3500 fails there.
    EXPECT_EQ(all[0]["passed"], false);
    EXPECT_EQ(all[0]["result_text"], "Failed");
    EXPECT_EQ(all[3]["passed"], true);
    EXPECT_EQ(all[3]["pass_state"], 1);
    EXPECT_EQ(all[3]["beads"].size(), 5u);

    const Outcome optics = Kxv("results --procedure optics --json" + Db());
    const json low = json::parse(optics.out).at(1);
    EXPECT_EQ(low["key"], "2026-12-12T11:00:00Z");
    EXPECT_EQ(low["target"], "Low");
    EXPECT_EQ(low["dd_median"]["within"], false);
    EXPECT_EQ(low["rp1_median"]["within"], true);  // 3500 is inside the low range
    EXPECT_EQ(low["pass_state"], 0);

    const Outcome table = Kxv("results --procedure reporter" + Db());
    EXPECT_NE(
        table.out.find("2026-12-12T10:00:00Z  reporter 9999991 (High)  RevE  Passed [passed]"),
        std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("Threshold 5"), std::string::npos) << table.out;
}

TEST_F(ResultsCommandTest, ShowGivesOneRunWithTheProceduresItHas) {
    Outcome o = Kxv("show --json --run 2026-12-12T10:00:00Z" + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    json run = json::parse(o.out);
    EXPECT_EQ(run["key"], "2026-12-12T10:00:00Z");
    EXPECT_EQ(run["operator"], "Operator");
    for (const char* procedure : {"optics", "fluidics", "reporter", "classify"}) {
        EXPECT_TRUE(run.contains(procedure)) << procedure;
    }
    EXPECT_EQ(run["fluidics"]["carry_over"]["within"], true);

    o = Kxv("show --json --run 2026-12-12T11:00:00Z" + Db());
    run = json::parse(o.out);
    EXPECT_TRUE(run.contains("optics"));
    EXPECT_FALSE(run.contains("reporter"));
    EXPECT_EQ(run["optics"]["result_text"], "Failed");

    o = Kxv("show --run 2026-12-12T11:00:00Z" + Db());
    EXPECT_NE(o.out.find("Control number:  9999991 (Low)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Stored: Failed (pass state 0)"), std::string::npos) << o.out;
}

TEST_F(ResultsCommandTest, UnknownAndMalformedKeysAreBadInput) {
    const struct {
        const char* key;
        const char* message;
    } cases[] = {
        {"2026-12-12T09:00:00Z", "kxv: no run with the key 2026-12-12T09:00:00Z\n"},
        {"2026-12-12", "kxv: \"2026-12-12\" is not a run key (YYYY-MM-DDTHH:MM:SSZ)\n"},
        {"yesterday", "kxv: \"yesterday\" is not a run key (YYYY-MM-DDTHH:MM:SSZ)\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = Kxv(std::string("show --run ") + c.key + Db());
        EXPECT_EQ(o.exitCode, 2) << c.key;
        EXPECT_EQ(o.err, c.message);
    }
    EXPECT_EQ(Kxv("results --procedure optic" + Db()).exitCode, 2);
}

TEST_F(ResultsCommandTest, ReportWritesTheWorkbookAndThePdfOfARun) {
    const Outcome o = Kxv("report --run 2026-12-12T10:00:00Z --out " + Scratch("run.xlsx") +
                          " --pdf " + Scratch("run.pdf") + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "run.xlsx"));
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "run.pdf"));
    EXPECT_NE(o.out.find("run.xlsx"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("run.pdf"), std::string::npos) << o.out;
    EXPECT_EQ(Kxv("report --run 2026-12-12T09:00:00Z" + Db()).exitCode, 2);
}

}  // namespace
