// The validation input: copies own their date and info, equality, and the target texts.
#include <gtest/gtest.h>

#include <memory>

#include "input/CValidationInput.h"

namespace {

using Info = CKXValidationInputInfo;

// Every info built here shares the same user, access level, CFR flag, serial number and version,
// so each test varies only the CAL2 date pointer and the target type; the date is passed by
// pointer and may be null.
Info MakeInfo(const COleDateTime* cal2, Info::enumRP1TargetType type = Info::eHighRP1Target) {
    return Info("alice", "Operator", true, "KX-1001", "4.0.0", type, cal2);
}

// A null CAL2 date stays null, both in the original and in a copy made from it; it is not replaced
// with a default date.
TEST(ValidationInputTest, NullCal2DateStaysNullInCopies) {
    const Info info = MakeInfo(nullptr);
    EXPECT_EQ(info.GetPrevCAL2DateTime(), nullptr);
    const Info copy(info);
    EXPECT_EQ(copy.GetPrevCAL2DateTime(), nullptr);
}

TEST(ValidationInputTest, TargetTypeText) {
    struct Case {
        int type;
        const char* text;
        bool high;
    };
    // 0 and 1 are cast to the enum and read as "Low" and "High". The value 7 matches neither, so
    // it gives an empty text and is not high.
    for (const Case& c : {Case{0, "Low", false}, Case{1, "High", true}, Case{7, "", false}}) {
        const Info info = MakeInfo(nullptr, static_cast<Info::enumRP1TargetType>(c.type));
        EXPECT_EQ(info.GetPrevRP1TargetTypeString(), c.text) << c.type;
        EXPECT_EQ(info.IsPrevRP1TargetHigh(), c.high) << c.type;
    }
}

TEST(ValidationInputTest, CopiesAndAssignmentsOwnTheirDate) {
    COleDateTime date(2024, 3, 1, 10, 0, 0);
    auto source = std::make_unique<Info>(MakeInfo(&date));
    // The source was built with the 2024 date. Overwriting the local date afterwards shows whether
    // the info kept its own copy, because every later check expects 2024.
    date = COleDateTime(2000, 1, 1, 0, 0, 0);
    Info assigned = MakeInfo(nullptr);
    // This info already holds a date of its own, so the assignment below has to replace that date.
    Info withDate = MakeInfo(&date);
    assigned = *source;
    withDate = *source;  // releases its own date first
    const Info copy(*source);
    // Distinct pointers show that the copy got its own date object and does not share the
    // source's.
    EXPECT_NE(copy.GetPrevCAL2DateTime(), source->GetPrevCAL2DateTime());
    // The source is destroyed before the checks, so a copy or assignment that shared its date
    // would be left pointing at freed memory.
    source.reset();
    for (const Info* info :
         {&copy, static_cast<const Info*>(&assigned), static_cast<const Info*>(&withDate)}) {
        ASSERT_NE(info->GetPrevCAL2DateTime(), nullptr);
        EXPECT_EQ(*info->GetPrevCAL2DateTime(), COleDateTime(2024, 3, 1, 10, 0, 0));
    }
    // Assigning from an info without a date clears the date back to null; the old date is not
    // kept.
    withDate = MakeInfo(nullptr);
    EXPECT_EQ(withDate.GetPrevCAL2DateTime(), nullptr);
}

// When both sides have a date, the dates are compared by value. A null date never equals a set
// one, whichever side it is on. Target type, CFR flag and serial number also take part in the
// comparison.
TEST(ValidationInputTest, Equality) {
    const COleDateTime date(2024, 3, 1, 10, 0, 0);
    const COleDateTime other(2024, 3, 2, 10, 0, 0);
    EXPECT_TRUE(MakeInfo(nullptr) == MakeInfo(nullptr));
    EXPECT_TRUE(MakeInfo(&date) == MakeInfo(&date));
    EXPECT_FALSE(MakeInfo(&date) == MakeInfo(nullptr));
    EXPECT_FALSE(MakeInfo(nullptr) == MakeInfo(&date));
    EXPECT_FALSE(MakeInfo(&date) == MakeInfo(&other));
    EXPECT_FALSE(MakeInfo(nullptr) == MakeInfo(nullptr, Info::eLowRP1Target));
    EXPECT_FALSE(MakeInfo(nullptr) == Info("alice", "Operator", false, "KX-1001", "4.0.0",
                                           Info::eHighRP1Target, nullptr));
    EXPECT_FALSE(MakeInfo(nullptr) == Info("alice", "Operator", true, "KX-1002", "4.0.0",
                                           Info::eHighRP1Target, nullptr));
}

TEST(ValidationInputTest, InputCopiesItsInfoAndForwards) {
    auto info = std::make_unique<Info>(MakeInfo(nullptr));
    const COleDateTime when(2024, 5, 6, 7, 8, 9);
    const COleDateTime expires(2025, 1, 1, 0, 0, 0);
    auto input =
        std::make_unique<CValidationInput>(4, *info, when, "CN-7", "RevE", expires, true, true);
    // The info is destroyed before any getter is read, so every forwarded value has to come from
    // the input's own copy.
    info.reset();
    EXPECT_EQ(input->GetUserName(), "alice");
    EXPECT_EQ(input->GetAccessLevel(), "Operator");
    EXPECT_TRUE(input->IsCFREnabled());
    EXPECT_EQ(input->GetSerialNumber(), "KX-1001");
    EXPECT_EQ(input->GetSoftwareVersion(), "4.0.0");
    EXPECT_TRUE(input->IsRP1TargetHigh());
    EXPECT_EQ(input->GetValidationType(), 4);
    EXPECT_EQ(input->GetControlNumber(), "CN-7");
    EXPECT_EQ(input->GetSpecification(), "RevE");
    EXPECT_EQ(input->GetControlExpirationDate(), expires);
    EXPECT_TRUE(input->IsExpirationDateValid());

    const COleDateTime start(2024, 5, 6, 8, 0, 0);
    // This replaces the date given at construction, and the false flag is what IsDateStoredInGMT
    // reads back.
    input->SetValidationStart(start, false);
    EXPECT_EQ(input->GetValidationDateTime(), start);
    EXPECT_FALSE(input->IsDateStoredInGMT());

    // The copy must hold a separate info and keep its serial number and start time after the
    // original input is destroyed.
    const CValidationInput copy(*input);
    EXPECT_NE(copy.GetInputInfo(), input->GetInputInfo());
    input.reset();
    EXPECT_EQ(copy.GetSerialNumber(), "KX-1001");
    EXPECT_EQ(copy.GetValidationDateTime(), start);
}

}  // namespace
