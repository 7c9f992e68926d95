// The variant tag's texts, also while a host's own string table is current.
#include <gtest/gtest.h>

#include "platform/resources/StringTable.h"
#include "specs/CValidationSpecType.h"

namespace {

using Type = CValidationSpecType::enumSpecType;

// Values other than 0 and 1, here 2 and -1, give an empty text instead of failing.
TEST(SpecTypeTest, TextOfEachValue) {
    struct Case {
        int type;
        const char* text;
    };
    for (const Case& c : {Case{0, "Low"}, Case{1, "High"}, Case{2, ""}, Case{-1, ""}}) {
        EXPECT_EQ(CValidationSpecType::GetSpecTypeString(static_cast<Type>(c.type)), c.text)
            << c.type;
    }
    EXPECT_EQ(CValidationSpecType(CValidationSpecType::eHigh).GetSpecTypeString(), "High");
}

// A host string table with its own texts is made current. The tag must still give "Low" and "High"
// and must leave the host's table current. The previous table is restored at the end so later
// tests are not affected.
TEST(SpecTypeTest, TextsComeFromTheModuleTableWhileTheHostsIsCurrent) {
    const CStringTable host({{1067, "host low"}, {1062, "host high"}});
    const CStringTable* previous = SetCurrentStringTable(&host);
    EXPECT_EQ(CValidationSpecType::GetSpecTypeString(CValidationSpecType::eLow), "Low");
    EXPECT_EQ(CValidationSpecType::GetSpecTypeString(CValidationSpecType::eHigh), "High");
    EXPECT_EQ(GetCurrentStringTable(), &host);
    SetCurrentStringTable(previous);
}

TEST(SpecTypeTest, AssignmentCopiesTheValue) {
    CValidationSpecType type(CValidationSpecType::eLow);
    // Assignment replaces the stored value rather than keeping the low one set at construction.
    type = CValidationSpecType(CValidationSpecType::eHigh);
    EXPECT_EQ(type.GetType(), CValidationSpecType::eHigh);
}

}  // namespace
