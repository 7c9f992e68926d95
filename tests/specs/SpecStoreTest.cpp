// The specification store on real database files: seeding, shared value rows, upgrades of
// old table layouts, refusals, and names that would break a quoted statement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/database/KXTblDataSet.h"
#include "specs/BuiltInSpecs.h"
#include "specs/CKXSpecificationsHandler.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own directory, named from the process id and the test name, so tests never
// share a database file.
class SpecStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("kxv-specstore-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears a directory left by an earlier run with the same process id and test name before
        // it is created again.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The database file is opened before any test builds a handler on it. The handler seeds or
        // upgrades the tables in this open database.
        m_database.Open((m_dir / "specs.db").c_str(), "", "", false);
    }
    void TearDown() override {
        m_database.Close();
        fs::remove_all(m_dir);
    }

    // Count runs a query whose single result column must be named n, because that is the only
    // column bound here. n is filled from the row the data set holds after Open.
    long Count(const char* sql) {
        long n = -1;
        CKXTblDataSet rows(m_database);
        rows.BindLongData("n", n);
        rows.Open(sql);
        return n;
    }

    fs::path m_dir;
    CKXDatabase m_database;
};

// Owns what GetSpecificationData hands out.
struct SetPair {
    // The two pointers are filled by the store and owned here. Deleting a null pointer does
    // nothing, so a missing low set needs no check in the destructor.
    CValidationSpecSet* low = nullptr;
    CValidationSpecSet* high = nullptr;
    ~SetPair() {
        delete low;
        delete high;
    }
};

// Compares a set read back from the store with one built in memory: the set's variant and name,
// each part through its operator==, and the region cutoffs and threshold max cutoff through their
// own getters.
void ExpectSameSet(const CValidationSpecSet& stored, const CValidationSpecSet& built) {
    EXPECT_EQ(stored.GetSpecSetType(), built.GetSpecSetType());
    EXPECT_EQ(stored.GetSpecName(), built.GetSpecName());
    EXPECT_TRUE(*stored.GetOpticsSpecData() == *built.GetOpticsSpecData());
    EXPECT_TRUE(*stored.GetClassifySpecData() == *built.GetClassifySpecData());
    EXPECT_TRUE(*stored.GetFluidicsSpecData() == *built.GetFluidicsSpecData());
    EXPECT_EQ(stored.GetClassifySpecData()->GetRegionMinCutOffs(),
              built.GetClassifySpecData()->GetRegionMinCutOffs());
    // Parts read from the store must carry the variant of the set they were built for, not some
    // default.
    EXPECT_EQ(stored.GetOpticsSpecData()->GetSpecType(), built.GetSpecSetType());
    EXPECT_EQ(stored.GetReporterSpecData()->GetSpecType(), built.GetSpecSetType());

    // A list without a sixth well reads back as six values; compare it in that form.
    std::unique_ptr<CReporterSpecData> reporter(built.GetReporterSpecData()->Clone());
    std::vector<double> expected = reporter->GetExpected();
    // A built list such as {0, 310, 2804, 38560, 105325, 235083, -1} has seven values. The
    // trailing -1 is trimmed on a clone so that it compares with the six values read back, and the
    // built set itself stays untouched.
    if (expected.size() == 7 && expected.back() == -1.0) {
        expected.pop_back();
        reporter->SetExpected(expected);
    }
    EXPECT_TRUE(*stored.GetReporterSpecData() == *reporter);
    EXPECT_EQ(stored.GetReporterSpecData()->GetThersholdMaxCutoff(),
              reporter->GetThersholdMaxCutoff());
}

}  // namespace

// Building the handler on an empty database seeds every built-in specification. Each name is then
// read back and compared with what BuildBuiltInSpec makes for it.
TEST_F(SpecStoreTest, FreshStoreHoldsTheBuiltInSpecificationsInDistinctRows) {
    CKXSpecificationsHandler store(m_database);

    for (const CString& name : GetBuiltInSpecNames()) {
        SCOPED_TRACE(name.GetString());
        std::unique_ptr<CValidationSpecSet> low, high;
        ASSERT_TRUE(BuildBuiltInSpec(name, low, high));
        SetPair stored;
        EXPECT_TRUE(store.IsSpecsExists(name));
        EXPECT_TRUE(store.GetSpecificationData(name, stored.low, stored.high));
        // A built-in name may have no low set, and the store must then hand back null for low too.
        // A high set must be present for every built-in.
        ASSERT_EQ(stored.low != nullptr, low != nullptr);
        ASSERT_NE(stored.high, nullptr);
        ExpectSameSet(*stored.high, *high);
        if (low) {
            ExpectSameSet(*stored.low, *low);
        }
    }

    // Counted by hand from the built-in tables: RevA-D share optics, RevA/RevB share the
    // high reporter part, RevD/RevE both reporter parts, all revisions one classify part.
    EXPECT_EQ(Count("select count(*) as n from OpticalSpec"), 5);
    EXPECT_EQ(Count("select count(*) as n from ReporterSpec"), 8);
    EXPECT_EQ(Count("select count(*) as n from ClassifySpec"), 2);
    EXPECT_EQ(Count("select count(*) as n from FluidicsSpec"), 1);
    // One row per stored set: six names and eleven rows means five names hold both variants and
    // one holds only a high set. Adding a single low set later raises the count to 12.
    EXPECT_EQ(Count("select count(*) as n from SpecDetails"), 11);
    EXPECT_EQ(Count("select count(*) as n from Specifications"), 6);
    // No value row stands twice.
    EXPECT_EQ(Count("select count(*) as n from (select distinct DDMedianLowVal, DDMedianHighVal,"
                    " CL1MedianLowVal, CL1MedianHighVal, CL1CVLowVal, CL1CVHighVal,"
                    " CL2MedianLowVal, CL2MedianHighVal, CL2CVLowVal, CL2CVHighVal,"
                    " RP1MedianLowVal, RP1MedainHighVal, RP1CVLowVal, RP1CVHigVal"
                    " from OpticalSpec)"),
              5);
    // Selecting distinct rows over every value column gives the same count as the whole table, so
    // no two rows in a table hold identical values.
    EXPECT_EQ(Count("select count(*) as n from (select distinct SlopeRangeMinVal,"
                    " SlopeRangeHighVal, Thershold, DynamicRangeLowVal, DynamicRangeHighVal,"
                    " LinearityMinCutOff, sensitivityMaxCutOff, accuracyPercentMinCutOff,"
                    " expectedValForBlank, expectedValForWellOne, expectedValForWellTwo,"
                    " expectedValForWellThree, expectedValForWellFour, expectedValForWellFive,"
                    " expectedValForWellSix from ReporterSpec)"),
              8);
    // Indexes count from 1.
    EXPECT_EQ(Count("select min(OpticalIndex) as n from OpticalSpec"), 1);
    // With eight reporter rows, a maximum index of 8 means the seeding gave out indexes without
    // skipping any.
    EXPECT_EQ(Count("select max(ReporterIndex) as n from ReporterSpec"), 8);

    // GetListOfSpecData fills a map from name to a pair of raw pointers that the caller must
    // delete. The low pointer may be null, and deleting it is still allowed.
    std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>> all;
    store.GetListOfSpecData(all);
    EXPECT_EQ(all.size(), 6u);
    for (auto& [name, sets] : all) {
        EXPECT_NE(sets.second, nullptr) << name;
        delete sets.first;
        delete sets.second;
    }
}

// "Spec 3.0" is stored with only a high set. Its reporter list holds six values and its five bead
// regions are 34, 38, 54, 73 and 77.
TEST_F(SpecStoreTest, Spec30HasOnlyAHighSetWithSixExpectedValues) {
    CKXSpecificationsHandler store(m_database);
    SetPair stored;
    EXPECT_TRUE(store.GetSpecificationData("Spec 3.0", stored.low, stored.high));
    EXPECT_EQ(stored.low, nullptr);
    ASSERT_NE(stored.high, nullptr);
    EXPECT_EQ(stored.high->GetSpecSetType(), CValidationSpecType::eHigh);
    EXPECT_EQ(stored.high->GetReporterSpecData()->GetExpected(),
              (std::vector<double>{0, 310, 2804, 38560, 105325, 235083}));
    const CClassifySpecData& classify = *stored.high->GetClassifySpecData();
    EXPECT_EQ(classify.GetBeadARegion(), 34);
    EXPECT_EQ(classify.GetBeadBRegion(), 38);
    EXPECT_EQ(classify.GetBeadCRegion(), 54);
    EXPECT_EQ(classify.GetBeadDRegion(), 73);
    EXPECT_EQ(classify.GetBeadERegion(), 77);
}

// The second handler finds the seeded rows and adds nothing, so the row counts stay at 11 and 8
// rather than doubling.
TEST_F(SpecStoreTest, OpeningAgainAddsNothing) {
    { CKXSpecificationsHandler store(m_database); }
    CKXSpecificationsHandler again(m_database);
    EXPECT_EQ(Count("select count(*) as n from SpecDetails"), 11);
    EXPECT_EQ(Count("select count(*) as n from ReporterSpec"), 8);
}

TEST_F(SpecStoreTest, RefusesExistingNamesAndVariantsWithoutWriting) {
    CKXSpecificationsHandler store(m_database);
    std::unique_ptr<CValidationSpecSet> low, high;
    ASSERT_TRUE(BuildBuiltInSpec("RevA", low, high));

    // A name that is already stored is refused as a whole, even when both sets are offered.
    EXPECT_FALSE(store.AddSpecificationData("RevA", low.get(), high.get()));
    // A low set alone is stored; the high set under the same name later is refused.
    EXPECT_TRUE(store.AddSpecificationData("Lab kit", low.get(), nullptr));
    // Refused because "Lab kit" exists, even though only its low variant is stored. The count of
    // 12 is the 11 seeded rows plus the one low row.
    EXPECT_FALSE(store.AddSpecificationData("Lab kit", nullptr, high.get()));
    EXPECT_EQ(Count("select count(*) as n from SpecDetails"), 12);

    SetPair stored;
    EXPECT_TRUE(store.GetSpecificationData("Lab kit", stored.low, stored.high));
    EXPECT_NE(stored.low, nullptr);
    EXPECT_EQ(stored.high, nullptr);
    // Its values equal RevA's low ones: the value rows are shared, none is added.
    EXPECT_EQ(Count("select count(*) as n from OpticalSpec"), 5);
    // SpecType 0 is the low variant, the one the tag names "Low". The new row must point at the
    // very optics row that RevA's low set uses.
    EXPECT_EQ(Count("select count(*) as n from SpecDetails where Specification = 'Lab kit'"
                    " and IndexInOpticalTable = (select IndexInOpticalTable from SpecDetails"
                    " where Specification = 'RevA' and SpecType = 0)"),
              1);

    SetPair missing;
    EXPECT_FALSE(store.GetSpecificationData("RevZ", missing.low, missing.high));
    // Lookup matches names exactly, so a different letter case finds nothing.
    EXPECT_FALSE(store.IsSpecsExists("reva"));  // names are exact
}

TEST_F(SpecStoreTest, NamesWithQuotesAreStoredAndFoundLikeAnyOther) {
    CKXSpecificationsHandler store(m_database);
    std::unique_ptr<CValidationSpecSet> low, high;
    ASSERT_TRUE(BuildBuiltInSpec("RevE", low, high));
    // The name holds quotes, a closing parenthesis, a semicolon and a comment marker. It must be
    // stored and read back as one plain string.
    const CString name("O'Neil's kit'); Delete * from Specifications; --");
    EXPECT_TRUE(store.AddSpecificationData(name, low.get(), high.get()));
    EXPECT_TRUE(store.IsSpecsExists(name));
    SetPair stored;
    EXPECT_TRUE(store.GetSpecificationData(name, stored.low, stored.high));
    ASSERT_NE(stored.high, nullptr);
    EXPECT_EQ(stored.high->GetSpecName(), name);
    EXPECT_EQ(stored.high->GetOpticsSpecData()->GetRP1MedianRange(),
              high->GetOpticsSpecData()->GetRP1MedianRange());
    // Six seeded names plus this one: no seeded row was removed when the name was written.
    EXPECT_EQ(Count("select count(*) as n from Specifications"), 7);
}

// A set whose values match no stored row gets, in each value table, the index after the current
// maximum: optics 5 to 6, reporter 8 to 9, classify 2 to 3 and fluidics 1 to 2.
TEST_F(SpecStoreTest, NewValuesGetTheNextIndex) {
    CKXSpecificationsHandler store(m_database);
    // The keys are region numbers and the values are their minimum percentages, the same pairing
    // that Read returns for upgraded rows.
    const std::map<int, double> regions{{10, 90}, {20, 91}, {30, 92}, {40, 93}, {50, 94}};
    CValidationHighSpecSet custom(
        COpticsHighSpecData("Custom", {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}),
        CReporterHighSpecData("Custom", {0, 1, 2, 3, 4, 5, 6}, {1, 2}, {3, 4}, 0.9, 50, 5, 80),
        CClassifyHighSpecData("Custom", regions, 70), CFluidicsHighSpecData("Custom", 0.25));
    EXPECT_TRUE(store.AddSpecificationData("Custom", nullptr, &custom));
    EXPECT_EQ(Count("select max(OpticalIndex) as n from OpticalSpec"), 6);
    EXPECT_EQ(Count("select max(ReporterIndex) as n from ReporterSpec"), 9);
    EXPECT_EQ(Count("select max(ClassifyIndex) as n from ClassifySpec"), 3);
    EXPECT_EQ(Count("select max(FluidicsIndex) as n from FluidicsSpec"), 2);

    SetPair stored;
    ASSERT_TRUE(store.GetSpecificationData("Custom", stored.low, stored.high));
    ExpectSameSet(*stored.high, custom);
    // Regions set for this set come back exactly as given, not as the five used by the built-ins.
    EXPECT_EQ(stored.high->GetClassifySpecData()->GetRegionMinCutOffs(), regions);
}

TEST_F(SpecStoreTest, OldReporterAndClassifyTablesAreUpgradedOnce) {
    // The layouts from before the sixth well, the threshold, the DD efficiency and the
    // configurable bead regions.
    m_database.ExecuteSqlCommand(
        "Create Table ReporterSpec(ReporterIndex Integer Constraint RS_Index PRIMARY KEY,"
        "SlopeRangeMinVal  double,SlopeRangeHighVal double,DynamicRangeLowVal double,"
        "DynamicRangeHighVal double,LinearityMinCutOff double,sensitivityMaxCutOff double,"
        "accuracyPercentMinCutOff double,expectedValForBlank double,expectedValForWellOne "
        "double,expectedValForWellTwo double,expectedValForWellThree double,"
        "expectedValForWellFour double,expectedValForWellFive double)");
    m_database.ExecuteSqlCommand(
        "Create Table ClassifySpec(ClassifyIndex Integer Constraint NCS_Index PRIMARY KEY,"
        "precentMinCutoffRegion34 double,precentMinCutoffRegion38 double,"
        "precentMinCutoffRegion54 double,precentMinCutoffRegion73 double,"
        "precentMinCutoffRegion77 double)");
    // Two old rows, with indexes 1 and 2, are bound through the placeholder. The seeded rows must
    // then come after them.
    for (long index : {1L, 2L}) {
        m_database.ExecuteSqlCommand(
            "insert into ReporterSpec values (?, 0.05, 0.08, 4.1, 4.3, 0.99, 150, 85, 0, 300, "
            "2800, 38000, 105000, 235000)",
            {index});
        m_database.ExecuteSqlCommand("insert into ClassifySpec values (?, 70, 71, 72, 73, 74)",
                                     {index});
    }

    { CKXSpecificationsHandler store(m_database); }
    // Both old rows gain a sixth well of -1, the marker for no sixth value, and a threshold of 23.
    EXPECT_EQ(Count("select count(*) as n from ReporterSpec where ReporterIndex <= 2 and "
                    "expectedValForWellSix = -1 and Thershold = 23"),
              2);
    // The region columns hold text, so they are compared as '34' and so on. The old percentage
    // columns stay as they were.
    EXPECT_EQ(Count("select count(*) as n from ClassifySpec where ClassifyIndex <= 2 and "
                    "percentMinDDEfficiency = 75 and BeadARegion = '34' and BeadBRegion = '38'"
                    " and BeadCRegion = '54' and BeadDRegion = '73' and BeadERegion = '77'"),
              2);

    // A second opening does not run the upgrade again.
    m_database.ExecuteSqlCommand("update ReporterSpec set Thershold = 9 where ReporterIndex = 1");
    m_database.ExecuteSqlCommand(
        "update ClassifySpec set percentMinDDEfficiency = 60 where ClassifyIndex = 1");
    // The upgrade must see that the columns already exist and skip. Otherwise the values 9 and 60
    // would be reset to 23 and 75.
    CKXSpecificationsHandler again(m_database);
    EXPECT_EQ(Count("select Thershold as n from ReporterSpec where ReporterIndex = 1"), 9);
    EXPECT_EQ(Count("select percentMinDDEfficiency as n from ClassifySpec where "
                    "ClassifyIndex = 1"),
              60);

    // An old row reads back with six expected values and the regions of its time; the new
    // rows follow the old ones.
    std::vector<double> expected;
    CReporterSpecData::Range slope, dynamicRange;
    double linearity = 0, sensitivity = 0, thershold = 0, accuracy = 0;
    // Reading through the table class drops the -1 sixth well, so the old row gives back six
    // expected values.
    ASSERT_TRUE(
        CReporterSpecTbl(m_database)
            .Read(2, expected, slope, dynamicRange, linearity, sensitivity, thershold, accuracy));
    EXPECT_EQ(expected, (std::vector<double>{0, 300, 2800, 38000, 105000, 235000}));
    EXPECT_EQ(thershold, 23);
    std::map<int, double> regions;
    double ddEfficiency = 0;
    ASSERT_TRUE(CClassifySpecTbl(m_database).Read(2, regions, ddEfficiency));
    // Each old percentage column pairs with the region it was named for: region 34 gets 70 and so
    // on up to 77 with 74.
    EXPECT_EQ(regions, (std::map<int, double>{{34, 70}, {38, 71}, {54, 72}, {73, 73}, {77, 74}}));
    // The first row with a real sixth value has index 3, so the built-ins were seeded after the
    // two old rows instead of overwriting them.
    EXPECT_EQ(Count("select min(ReporterIndex) as n from ReporterSpec where "
                    "expectedValForWellSix <> -1"),
              3);
}
