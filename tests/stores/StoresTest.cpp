// The control-number and results stores on real database files: set-up, the older layout
// carried over and upgraded, queries and changes of control numbers, runs written and read
// back, renaming, and the last active control number of an instrument.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "StoreFixture.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/utility/CKaxUtility.h"
#include "specs/CKXSpecificationsHandler.h"
#include "stores/CControlNumbersHandler.h"
#include "stores/CValidationDisplayResult.h"
#include "stores/CValidationResultsHandler.h"

namespace {

using State = CKXControlNumberData::eStateOfControlNumber;

class StoresTest : public StoreTest {
protected:
    // Each test opens a fresh database file without a password inside its own scratch folder, so
    // no test sees another's rows.
    void SetUp() override {
        StoreTest::SetUp();
        m_database.Open(PathOf("stores.mdb"), "", "", false);
    }
    void TearDown() override {
        // The stores are released before the database they were built on is closed.
        m_results.reset();
        m_controls.reset();
        m_database.Close();
        StoreTest::TearDown();
    }

    // The stores in the order the data manager builds them.
    void MakeStores() {
        // Stores built earlier are released first, results before controls, so that each rebuild
        // behaves like a new start on the same file.
        m_results.reset();
        m_controls.reset();
        // The specifications handler is built first and destroyed when this method returns.
        // Control numbers added later must name a specification the database holds, as the refused
        // "RevZ" below shows.
        CKXSpecificationsHandler specs(m_database);
        m_controls = std::make_unique<CControlNumbersHandler>(m_database);
        // The results store takes the control store's table name and key. Runs written through it
        // must name a stored control number, or the add throws.
        m_results = std::make_unique<CValidationResultsHandler>(m_database,
                                                                m_controls->GetTableNameAndKey());
    }

    std::vector<CKXControlNumberData> All() const {
        std::vector<CKXControlNumberData> all;
        m_controls->GetAllControlNumbersData(all);
        return all;
    }

    // The lookup is expected to succeed. On a miss the test fails with the number in the message,
    // and default-constructed data is returned.
    CKXControlNumberData Get(const CString& number) const {
        CKXControlNumberData data;
        EXPECT_TRUE(m_controls->GetControlNumberData(number, data)) << number;
        return data;
    }

    long Count(const char* sql) { return StoreTest::Count(m_database, sql); }

    CKXDatabase m_database;
    std::unique_ptr<CControlNumbersHandler> m_controls;
    std::unique_ptr<CValidationResultsHandler> m_results;
};

TEST_F(StoresTest, FreshStoreHoldsOnlyTheDefaultControlNumberAndKeepsIt) {
    // The time is taken before building so the default's add date-time can be bounded. Since m_dt
    // counts days, 1.0 / 86400 is one second of slack on each side.
    const COleDateTime before = COleDateTime::GetCurrentTime();
    MakeStores();
    ASSERT_EQ(All().size(), 1u);
    const CKXControlNumberData data = All()[0];
    EXPECT_EQ(data.GetControlNumber(), "9999991");
    EXPECT_EQ(data.GetSpecification(), "RevE");
    EXPECT_EQ(data.GetState(), CKXControlNumberData::eStateActive);
    EXPECT_EQ(data.GetExpirationDateTime(), COleDateTime(2008, 10, 15, 0, 0, 0));
    EXPECT_GE(data.GetControlNumberAddDateTime().m_dt, before.m_dt - 1.0 / 86400);
    EXPECT_LE(data.GetControlNumberAddDateTime().m_dt,
              COleDateTime::GetCurrentTime().m_dt + 1.0 / 86400);

    // Building the store again adds nothing; a removed default comes back.
    MakeStores();
    // Building the stores a second time leaves a single row, so the default is not added twice.
    EXPECT_EQ(Count("select count(*) as n from NewControlKitTbl"), 1);
    m_database.ExecuteSqlCommand("Delete * from NewControlKitTbl");
    MakeStores();
    EXPECT_TRUE(m_controls->IsControlNumberExistsInDB("9999991"));
}

TEST_F(StoresTest, ControlNumbersAreAddedListedNewestFirstAndChanged) {
    MakeStores();
    const CKXControlNumberData a("A-100", "RevA", COleDateTime(2030, 1, 31, 0, 0, 0),
                                 COleDateTime(2020, 1, 1, 0, 0, 0), State::eStateInactive);
    const CKXControlNumberData b("B-200", "RevB", COleDateTime(2031, 2, 28, 0, 0, 0),
                                 COleDateTime(2021, 1, 1, 0, 0, 0), State::eStateActive);
    m_controls->AddControlData(b);
    m_controls->AddControlData(a);
    // A second add of the same number throws rather than writing a duplicate.
    EXPECT_THROW(m_controls->AddControlData(a), _com_error);
    // A specification the store does not hold is refused by the reference.
    EXPECT_THROW(m_controls->AddControlData(CKXControlNumberData(
                     "C-300", "RevZ", COleDateTime(), COleDateTime(), State::eStateActive)),
                 _com_error);

    std::vector<CString> numbers;
    m_controls->GetAllControlNumbers(numbers);
    // The list is ordered by add date-time, newest first. The default was added at the current
    // time, B-200 in 2021 and A-100 in 2020, which gives this order even though B-200 was added
    // before A-100.
    EXPECT_EQ(numbers, (std::vector<CString>{"9999991", "B-200", "A-100"}));
    const CKXControlNumberData readA = Get("A-100");
    // operator== ignores the two dates, as the last test shows, so the dates are compared
    // separately.
    EXPECT_TRUE(readA == a);
    EXPECT_EQ(readA.GetExpirationDateTime(), a.GetExpirationDateTime());
    EXPECT_EQ(readA.GetControlNumberAddDateTime(), a.GetControlNumberAddDateTime());

    CKXControlNumberData untouched("keep", "me", COleDateTime(), COleDateTime(),
                                   State::eStateActive);
    // The lookup is case sensitive: "a-100" misses, returns false and leaves the output argument
    // as it was.
    EXPECT_FALSE(m_controls->GetControlNumberData("a-100", untouched));
    EXPECT_EQ(untouched.GetControlNumber(), "keep");
    EXPECT_FALSE(m_controls->IsControlNumberExistsInDB("a-100"));

    // Only the state is written: the other fields of the elements are ignored.
    CKXControlNumberData changedA(a);
    changedA.SetState(State::eStateActive);
    // The specification and expiration are changed here only to show that
    // ChangeControlNumberStates does not write them.
    changedA.SetSpecification("RevC");
    changedA.SetExpirationDateTime(COleDateTime(2040, 1, 1, 0, 0, 0));
    CKXControlNumberData changedB(b);
    changedB.SetState(State::eStateInactive);
    m_controls->ChangeControlNumberStates({changedA, changedB});
    EXPECT_EQ(Get("A-100").GetState(), State::eStateActive);
    EXPECT_EQ(Get("A-100").GetSpecification(), "RevA");
    EXPECT_EQ(Get("A-100").GetExpirationDateTime(), a.GetExpirationDateTime());
    EXPECT_EQ(Get("B-200").GetState(), State::eStateInactive);

    // Changing the expiration leaves the add date-time alone. A null expiration is stored as null
    // and read back with null status, and the other number's expiration is unchanged.
    m_controls->ChangeControlExpirationDate("B-200", COleDateTime(2032, 12, 24, 0, 0, 0));
    EXPECT_EQ(Get("B-200").GetExpirationDateTime(), COleDateTime(2032, 12, 24, 0, 0, 0));
    EXPECT_EQ(Get("B-200").GetControlNumberAddDateTime(), b.GetControlNumberAddDateTime());
    m_controls->ChangeControlExpirationDate("B-200", COleDateTime::Null());
    EXPECT_EQ(Get("B-200").GetExpirationDateTime().GetStatus(), COleDateTime::null);
    EXPECT_EQ(Get("A-100").GetExpirationDateTime(), a.GetExpirationDateTime());
}

TEST_F(StoresTest, ValuesThatWouldBreakQuotedStatementsAreStoredAsGiven) {
    MakeStores();
    // Both strings hold quotes and statement text. The checks show that each is stored and matched
    // as a whole value, and the table is never emptied.
    const CString hostile = "O'Brien'; Delete * from NewControlKitTbl; --";
    const CString renamed = "x' or '1'='1";
    m_controls->AddControlData(CKXControlNumberData(hostile, "RevD", COleDateTime(), COleDateTime(),
                                                    State::eStateInactive));
    EXPECT_TRUE(m_controls->IsControlNumberExistsInDB(hostile));
    m_controls->ChangeControlNumberStates({CKXControlNumberData(
        hostile, "RevD", COleDateTime(), COleDateTime(), State::eStateActive)});
    EXPECT_EQ(Get(hostile).GetState(), State::eStateActive);
    EXPECT_FALSE(m_controls->IsControlNumberExistsInDB("x"));

    // The serial also carries a quote, so the queries of the results store are checked as well.
    ASSERT_TRUE(m_results->AddValidationResults(
        MakeInput(COleDateTime(2012, 1, 1, 0, 0, 0), hostile, "SN'1")));
    // The rename needs the results store so that the run moves to the new number. Afterwards only
    // two numbers remain: the default and the renamed one.
    ASSERT_TRUE(m_controls->UpdateControlData(hostile, renamed, *m_results));
    std::vector<CString> numbers;
    m_controls->GetAllControlNumbers(numbers);
    EXPECT_EQ(numbers.size(), 2u);
    EXPECT_TRUE(m_controls->IsControlNumberExistsInDB(renamed));
    CString last;
    m_controls->GetLastActiveControlKitIDUsedOnThisMachine(last, "SN'1", *m_results);
    EXPECT_EQ(last, renamed);
}

TEST_F(StoresTest, RunsAreWrittenOnceAndReadBackWhole) {
    MakeStores();
    const COleDateTime when(2013, 4, 5, 6, 7, 8);
    const CValidationInput input = MakeInput(when, "9999991", "SN-7", 0);
    EXPECT_FALSE(m_results->IsValidationResultsExists(when));
    EXPECT_TRUE(m_results->AddValidationResults(input));
    // The add still returns true, yet the count below stays 1, so a run's date-time is written
    // only once.
    EXPECT_TRUE(m_results->AddValidationResults(input));  // a second procedure of the run
    EXPECT_EQ(Count("select count(*) as n from ValidationResults"), 1);
    EXPECT_TRUE(m_results->IsValidationResultsExists(when));
    // Runs are matched on the exact date-time, so one second later is not found.
    EXPECT_FALSE(m_results->IsValidationResultsExists(COleDateTime(when.m_dt + 1.0 / 86400)));

    // Both values of the ordering flag read back the same single run.
    for (bool newestFirst : {true, false}) {
        std::unique_ptr<CValidationInput> read;
        ASSERT_TRUE(m_results->GetValidationInput(when, newestFirst, read));
        EXPECT_EQ(read->GetValidationDateTime(), when);
        EXPECT_EQ(read->GetControlNumber(), "9999991");
        EXPECT_EQ(read->GetSpecification(), "RevE");
        EXPECT_EQ(read->GetValidationType(), 2);
        EXPECT_EQ(read->GetControlExpirationDate(), COleDateTime(2012, 7, 31, 0, 0, 0));
        EXPECT_TRUE(read->IsExpirationDateValid());
        EXPECT_TRUE(read->IsDateStoredInGMT());
        EXPECT_EQ(read->GetUserName(), "operator");
        EXPECT_EQ(read->GetAccessLevel(), "Administrator");
        EXPECT_TRUE(read->IsCFREnabled());
        EXPECT_EQ(read->GetSerialNumber(), "SN-7");
        EXPECT_EQ(read->GetSoftwareVersion(), "4.0.1");
        // The type 0 given at write comes back as the previous RP1 target type. The CAL2 date-time
        // passed to MakeInput is not read back: its pointer is null.
        EXPECT_EQ(read->GetInputInfo()->GetPrevRP1TargetType(), 0);
        EXPECT_EQ(read->GetInputInfo()->GetPrevCAL2DateTime(), nullptr);
    }
    std::unique_ptr<CValidationInput> none;
    // On a miss the call returns false and leaves the pointer null.
    EXPECT_FALSE(m_results->GetValidationInput(COleDateTime(2013, 4, 5, 0, 0, 0), true, none));
    EXPECT_EQ(none, nullptr);

    CString display;
    // Reading the table directly shows the stored display number: the formatted ID, "(Low)" for
    // type 0.
    CKXTblDataSet rows(m_database);
    rows.BindStringData("DisplayControlNumber", display);
    rows.Open("ValidationResults");
    EXPECT_EQ(display, "9999991 (Low)");

    // A run must name a stored control number.
    EXPECT_THROW(m_results->AddValidationResults(
                     MakeInput(COleDateTime(2014, 1, 1, 0, 0, 0), "NOPE", "SN-7")),
                 _com_error);
}

TEST_F(StoresTest, OlderLayoutIsCarriedOverAndUpgradedOnce) {
    WriteOlderLayout(m_database);
    MakeStores();

    // Old control numbers: inactive, "Spec 3.0", no expiration, their own add date.
    const CKXControlNumberData old1 = Get("OLD-1");
    EXPECT_EQ(old1.GetSpecification(), "Spec 3.0");
    EXPECT_EQ(old1.GetState(), State::eStateInactive);
    EXPECT_EQ(old1.GetExpirationDateTime(), CKaxUtility::GetDefaultDateTime());
    EXPECT_EQ(old1.GetControlNumberAddDateTime(), COleDateTime(2004, 3, 1, 0, 0, 0));
    // Three numbers in all: the two carried over and the default.
    EXPECT_EQ(All().size(), 3u);
    std::vector<CKXControlNumberData> offered;
    // Of the three, only the default is returned as a new control number; the carried-over ones
    // are not.
    m_controls->GetAllNewControlNumbersData(offered);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].GetControlNumber(), "9999991");

    // Old runs read back with what their version implied.
    for (int which : {0, 1}) {
        std::unique_ptr<CValidationInput> read;
        ASSERT_TRUE(m_results->GetValidationInput(OldRunDateTime(which), true, read));
        const CValidationDisplayResult shown(*read);
        // Old runs read back with target type 1, level "Unrestricted", CFR off, an empty software
        // version and a local date-time, while keeping their own operator and type.
        EXPECT_EQ(read->GetInputInfo()->GetPrevRP1TargetType(), 1);
        EXPECT_EQ(shown.GetAccessLevel(), "Unrestricted");
        EXPECT_EQ(read->GetSpecification(), "Spec 3.0");
        EXPECT_FALSE(shown.IsCFREnabled());
        EXPECT_TRUE(read->GetSoftwareVersion().IsEmpty());
        EXPECT_FALSE(read->IsDateStoredInGMT());
        EXPECT_EQ(shown.GetControlKitID(), "OLD-1");
        EXPECT_EQ(shown.GetOpName(), which == 0 ? "alice" : "bob");
        EXPECT_EQ(read->GetValidationType(), which == 0 ? 4 : 0);
        CString text;
        bool valid = false;
        shown.GetExpirationDateDisplayDetails(text, valid);
        EXPECT_EQ(text, "NA");
        EXPECT_TRUE(valid);
    }
    // A direct query shows that the upgrade filled the new columns of both old rows: the display
    // number equals the control number, the expiration is marked invalid and the date is not in
    // UTC.
    EXPECT_EQ(Count("select count(*) as n from ValidationResults where DisplayControlNumber = "
                    "ControlNumber and ExpirationDateValid = 0 and DateStoredInGMT = 0"),
              2);

    // The runs now refer to the current control numbers: one of the default can be written,
    // and the old table no longer guards them.
    ASSERT_TRUE(m_results->AddValidationResults(
        MakeInput(COleDateTime(2015, 1, 1, 0, 0, 0), "9999991", "SN-NEW", 0)));

    // Once only: building the stores again keeps the new run's values and the rows.
    MakeStores();
    // Three runs and three numbers after the rebuild mean nothing was copied again. The new run
    // keeps type 0, "RevE" and "Administrator" instead of the old-run values.
    EXPECT_EQ(Count("select count(*) as n from ValidationResults"), 3);
    EXPECT_EQ(Count("select count(*) as n from NewControlKitTbl"), 3);
    std::unique_ptr<CValidationInput> read;
    ASSERT_TRUE(m_results->GetValidationInput(COleDateTime(2015, 1, 1, 0, 0, 0), true, read));
    EXPECT_EQ(read->GetInputInfo()->GetPrevRP1TargetType(), 0);
    EXPECT_EQ(read->GetSpecification(), "RevE");
    EXPECT_EQ(read->GetAccessLevel(), "Administrator");
}

TEST_F(StoresTest, RenameMovesTheRunsOrChangesNothing) {
    MakeStores();
    const CKXControlNumberData a("A-1", "RevC", COleDateTime(2030, 3, 3, 0, 0, 0),
                                 COleDateTime(2020, 2, 2, 0, 0, 0), State::eStateActive);
    m_controls->AddControlData(a);
    m_controls->AddControlData(
        CKXControlNumberData("B-1", "RevD", COleDateTime(), COleDateTime(), State::eStateInactive));
    const COleDateTime run1(2016, 1, 1, 0, 0, 0), run2(2016, 2, 1, 0, 0, 0);
    // Setup only: the results of these adds are not checked; one run is placed under each number.
    m_results->AddValidationResults(MakeInput(run1, "A-1", "SN"));
    m_results->AddValidationResults(MakeInput(run2, "B-1", "SN"));

    // Both failed renames return false. The counts and checks below show that neither table
    // changed: A-1 keeps its one run and its data, and C-1 was not created.
    EXPECT_FALSE(m_controls->UpdateControlData("A-1", "B-1", *m_results));  // onto an existing
    EXPECT_FALSE(m_controls->UpdateControlData("Z-9", "C-1", *m_results));  // a missing one
    EXPECT_EQ(Count("select count(*) as n from NewControlKitTbl"), 3);
    EXPECT_EQ(Count("select count(*) as n from ValidationResults where ControlNumber = 'A-1'"), 1);
    EXPECT_TRUE(Get("A-1") == a);
    EXPECT_FALSE(m_controls->IsControlNumberExistsInDB("C-1"));

    // The renamed number keeps every field of A-1, and only A-1's run moves to A-2; the run under
    // B-1 stays.
    ASSERT_TRUE(m_controls->UpdateControlData("A-1", "A-2", *m_results));
    EXPECT_FALSE(m_controls->IsControlNumberExistsInDB("A-1"));
    const CKXControlNumberData moved = Get("A-2");
    EXPECT_EQ(moved.GetSpecification(), "RevC");
    EXPECT_EQ(moved.GetState(), State::eStateActive);
    EXPECT_EQ(moved.GetExpirationDateTime(), a.GetExpirationDateTime());
    EXPECT_EQ(moved.GetControlNumberAddDateTime(), a.GetControlNumberAddDateTime());
    std::unique_ptr<CValidationInput> read;
    ASSERT_TRUE(m_results->GetValidationInput(run1, true, read));
    EXPECT_EQ(read->GetControlNumber(), "A-2");
    ASSERT_TRUE(m_results->GetValidationInput(run2, true, read));
    EXPECT_EQ(read->GetControlNumber(), "B-1");
}

TEST_F(StoresTest, LastActiveControlNumberFollowsTheNewestRunOfTheInstrument) {
    MakeStores();
    for (const char* number : {"OLDER", "NEWER", "ELSEWHERE"}) {
        m_controls->AddControlData(CKXControlNumberData(number, "RevE", COleDateTime(),
                                                        COleDateTime(), State::eStateActive));
    }
    // Written out of date order: the date-time decides, not the order of the rows.
    m_results->AddValidationResults(MakeInput(COleDateTime(2017, 5, 1, 0, 0, 0), "NEWER", "SN-1"));
    m_results->AddValidationResults(MakeInput(COleDateTime(2017, 1, 1, 0, 0, 0), "OLDER", "SN-1"));
    m_results->AddValidationResults(
        MakeInput(COleDateTime(2018, 1, 1, 0, 0, 0), "ELSEWHERE", "SN-2"));

    struct Case {
        const char* serial;
        const char* expected;
    };
    auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // Starting from "stale" shows that the output is always overwritten, with an empty
            // string when nothing matches.
            CString out = "stale";
            m_controls->GetLastActiveControlKitIDUsedOnThisMachine(out, c.serial, *m_results);
            EXPECT_EQ(out, c.expected) << c.serial;
        }
    };
    // The newest run of SN-1 is in May, so NEWER wins over OLDER. SN-2's later run in 2018 has no
    // effect on SN-1. The serial match is case sensitive, so "sn-1" gives empty, as does the
    // unknown SN-3.
    check({{"SN-1", "NEWER"}, {"SN-2", "ELSEWHERE"}, {"sn-1", ""}, {"SN-3", ""}});

    // Deactivated: nothing, though an older control number of the instrument is active.
    m_controls->ChangeControlNumberStates({CKXControlNumberData(
        "NEWER", "RevE", COleDateTime(), COleDateTime(), State::eStateInactive)});
    check({{"SN-1", ""}, {"SN-2", "ELSEWHERE"}});
}

// Equality compares the number, the specification and the state, case sensitively, but not the
// expiration or add date-time.
TEST(ControlNumberDataTest, EqualityComparesTextsAndStateButNotDates) {
    const CKXControlNumberData base("N", "RevE", COleDateTime(2030, 1, 1, 0, 0, 0),
                                    COleDateTime(2020, 1, 1, 0, 0, 0), State::eStateActive);
    CKXControlNumberData otherDates(base);
    otherDates.SetExpirationDateTime(COleDateTime::Null());
    otherDates.SetControlNumberAddDateTime(COleDateTime(1.0));
    EXPECT_TRUE(base == otherDates);
    CKXControlNumberData otherState(base);
    otherState.SetState(State::eStateInactive);
    EXPECT_FALSE(base == otherState);
    CKXControlNumberData otherCase(base);
    otherCase.SetSpecification("reve");
    EXPECT_FALSE(base == otherCase);
    // Compared as its base part, the data equals a base object that has the same number and
    // specification.
    EXPECT_TRUE(CControlNumberData("N", "RevE") == base);  // as its base part
    EXPECT_FALSE(CControlNumberData("n", "RevE") == CControlNumberData("N", "RevE"));

    // Default-constructed data is inactive, and both of its dates have day value zero.
    const CKXControlNumberData fresh;
    EXPECT_EQ(fresh.GetState(), State::eStateInactive);
    EXPECT_EQ(fresh.GetExpirationDateTime(), COleDateTime(0.0));
    EXPECT_EQ(fresh.GetControlNumberAddDateTime(), COleDateTime(0.0));
}

}  // namespace
