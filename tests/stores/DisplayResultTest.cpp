// CValidationDisplayResult: the run's fields as shown, and its copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "StoreFixture.h"
#include "platform/utility/CKaxUtility.h"
#include "stores/CValidationDisplayResult.h"

namespace {

// Builds an input that varies only in the RP1 target type, the expiration date and its stored
// validity, the flag for storing in UTC, and the run date-time. Everything else is fixed,
// including control kit ID "12345", specification "RevE", validation type 4 and a null previous
// CAL2 date-time.
CValidationInput InputWith(int rp1TargetType, const COleDateTime& expiration, bool expirationValid,
                           bool storedInGMT, const COleDateTime& when) {
    const CKXValidationInputInfo info(
        "op", "", false, "SN", "4.0",
        static_cast<CKXValidationInputInfo::enumRP1TargetType>(rp1TargetType), nullptr);
    return CValidationInput(4, info, when, "12345", "RevE", expiration, expirationValid,
                            storedInGMT);
}

TEST(DisplayResultTest, ControlKitIdNamesTheTargetType) {
    struct Case {
        int type;
        const char* formatted;
        bool high;
    };
    // Type 0 is formatted with "(Low)". Type 1 is formatted with "(High)" and is the only case
    // reported as at high PMT. A value outside both, such as 7, leaves the brackets empty. The
    // bare control kit ID stays "12345" in every case.
    for (const Case& c : {Case{0, "12345 (Low)", false}, Case{1, "12345 (High)", true},
                          Case{7, "12345 ()", false}}) {
        const CValidationDisplayResult shown(
            InputWith(c.type, COleDateTime(), true, false, COleDateTime(1.0)));
        EXPECT_EQ(shown.GetFormattedControlKitID(), c.formatted);
        EXPECT_EQ(shown.ValidationAtHighPMT(), c.high);
        EXPECT_EQ(shown.GetControlKitID(), "12345");
    }
}

TEST(DisplayResultTest, ExpirationShowsNAOrTheDateWithItsStoredValidity) {
    struct Case {
        COleDateTime expiration;
        bool storedValid;
        const char* text;
        bool valid;
    };
    // The default date-time shows "NA" and reports valid even when the stored validity is false.
    // Any other date shows as year-month-day and passes the stored validity through, so 2008-10-15
    // stored invalid reports false.
    const Case cases[] = {
        {CKaxUtility::GetDefaultDateTime(), false, "NA", true},
        {COleDateTime(2008, 10, 15, 0, 0, 0), false, "2008-10-15", false},
        {COleDateTime(2008, 10, 15, 0, 0, 0), true, "2008-10-15", true},
        {COleDateTime(0.0), true, "1899-12-30", true},  // the initial date is a real date
    };
    for (const Case& c : cases) {
        const CValidationDisplayResult shown(
            InputWith(1, c.expiration, c.storedValid, false, COleDateTime(1.0)));
        // Both output arguments start from values that differ from the expected ones, so a getter
        // that left them untouched would fail the checks.
        CString text = "unset";
        bool valid = !c.valid;
        shown.GetExpirationDateDisplayDetails(text, valid);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(valid, c.valid) << c.text;
    }
}

TEST(DisplayResultTest, DateTimeIsShownInLocalTimeWhenStoredInUtc) {
    // The old zone is saved and restored at the end so that later tests in the same process keep
    // their time zone. tzset makes the C library read TZ again after each change.
    const char* savedTz = std::getenv("TZ");
    const std::string saved = savedTz ? savedTz : "";
    setenv("TZ", "EST5", 1);  // five hours behind UTC, no daylight saving
    tzset();
    const COleDateTime noon(2020, 6, 1, 12, 0, 0);
    const CValidationDisplayResult utc(InputWith(1, COleDateTime(), true, true, noon));
    const CValidationDisplayResult local(InputWith(1, COleDateTime(), true, false, noon));
    // GetActualDateTime returns the stored value unconverted. Only the display string moves a UTC
    // value into local time: 12:00 minus five hours gives 07:00, while the same value stored as
    // local time shows unchanged.
    EXPECT_EQ(utc.GetActualDateTime(), noon);
    EXPECT_EQ(utc.GetDisplayDateTimeString(), "2020-06-01 07:00:00");
    EXPECT_EQ(local.GetDisplayDateTimeString(), "2020-06-01 12:00:00");

    COleDateTime invalid;
    invalid.SetStatus(COleDateTime::invalid);
    // An invalid date-time shows the fixed text "Invalid DateTime", while a null one shows an
    // empty string.
    EXPECT_EQ(CValidationDisplayResult(InputWith(1, COleDateTime(), true, false, invalid))
                  .GetDisplayDateTimeString(),
              "Invalid DateTime");
    EXPECT_EQ(
        CValidationDisplayResult(InputWith(1, COleDateTime(), true, true, COleDateTime::Null()))
            .GetDisplayDateTimeString(),
        "");
    if (savedTz) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(DisplayResultTest, CopiesAreDeepAndAnEmptySourceChangesNothing) {
    auto original = std::make_unique<CValidationDisplayResult>(
        MakeInput(COleDateTime(2019, 1, 1, 0, 0, 0), "C-1", "SN-1"));
    const CValidationDisplayResult copy(*original);
    CValidationDisplayResult assigned(MakeInput(COleDateTime(2001, 1, 1, 0, 0, 0), "C-2", "SN-2"));
    assigned = *original;
    // Different InputInfo pointers show that the copy holds its own info object, so resetting the
    // original below must leave both copies readable.
    EXPECT_NE(copy.GetInputInfo(), original->GetInputInfo());
    original.reset();  // the copies own what they show
    EXPECT_EQ(copy.GetControlKitID(), "C-1");
    EXPECT_EQ(assigned.GetSerialNumber(), "SN-1");
    EXPECT_EQ(assigned.GetOpName(), "operator");
    EXPECT_EQ(assigned.GetAccessLevel(), "Administrator");
    EXPECT_TRUE(assigned.IsCFREnabled());

    // Assigning a default-constructed result, which has no input, keeps the previous contents.
    // Self-assignment also keeps them.
    assigned = CValidationDisplayResult();
    EXPECT_EQ(assigned.GetControlKitID(), "C-1");
    CValidationDisplayResult& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetControlKitID(), "C-1");

    const CValidationDisplayResult empty;
    EXPECT_EQ(empty.GetInputInfo(), nullptr);
    EXPECT_EQ(CValidationDisplayResult(empty).GetInputInfo(), nullptr);
    // With no input, the formatted ID is the empty ID followed by empty brackets.
    EXPECT_EQ(empty.GetFormattedControlKitID(), " ()");
}

}  // namespace
