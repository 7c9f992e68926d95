/*
 * Checks that the value types hold what the database code relies on. Each COleVariant constructor
 * records its own kind. Numbers and dates read back through GetNumber, and text reads back only
 * through GetText. A COleSafeArray is indexed row first, counting from zero, and throws
 * std::out_of_range past either bound. A _com_error keeps both its HRESULT and its description.
 */
#include <gtest/gtest.h>

#include "platform/types/COleSafeArray.h"
#include "platform/types/ComError.h"

TEST(VariantTest, KeepsTheTypeItWasGiven) {
    EXPECT_EQ(COleVariant().GetType(), COleVariant::Type::Empty);
    EXPECT_EQ(COleVariant(CString("x")).GetType(), COleVariant::Type::Text);
    EXPECT_EQ(COleVariant(2.5).GetType(), COleVariant::Type::Double);
    EXPECT_EQ(COleVariant(7L).GetType(), COleVariant::Type::Long);
    EXPECT_EQ(COleVariant(short{1}).GetType(), COleVariant::Type::Short);
    EXPECT_EQ(COleVariant(static_cast<unsigned char>(0)).GetType(), COleVariant::Type::Byte);
    EXPECT_EQ(COleVariant(COleDateTime(39736.0)).GetType(), COleVariant::Type::Date);
    EXPECT_DOUBLE_EQ(COleVariant(COleDateTime(39736.25)).GetNumber(), 39736.25);
    EXPECT_DOUBLE_EQ(COleVariant(short{-1}).GetNumber(), -1.0);
    EXPECT_EQ(COleVariant("KXM_VRT4_SIGNATURE").GetText(), "KXM_VRT4_SIGNATURE");
    // A number has no text form: GetText gives an empty string and does not format the value.
    EXPECT_EQ(COleVariant(4.0).GetText(), "");
    // Equality compares the type as well as the value, so Long 1 and Double 1.0 differ.
    EXPECT_NE(COleVariant(1L), COleVariant(1.0));
}

TEST(VariantTest, SafeArrayIsZeroBasedRowsFirst) {
    COleSafeArray block(10, 1);
    // A bound is the count minus one, so 10 rows give 9 in dimension 1 and 1 column gives 0 in
    // dimension 2.
    EXPECT_EQ(block.GetUBound(1), 9);
    EXPECT_EQ(block.GetUBound(2), 0);
    block.PutElement(9, 0, COleVariant(612.5));
    EXPECT_DOUBLE_EQ(block.GetElement(9, 0).GetNumber(), 612.5);
    EXPECT_TRUE(block.GetElement(0, 0).IsEmpty());
    EXPECT_THROW(block.PutElement(10, 0, COleVariant(1.0)), std::out_of_range);
    EXPECT_THROW(block.GetElement(0, 1), std::out_of_range);
}

TEST(VariantTest, ComErrorCarriesCodeAndDescription) {
    const _com_error error(DB_SEC_E_AUTH_FAILED, "Not a valid password.");
    // The mask keeps only the low 32 bits, so the check holds whether HRESULT is a signed 32-bit
    // value or something wider.
    EXPECT_EQ(static_cast<unsigned long>(error.Error()) & 0xFFFFFFFFUL, 0x80040E4DUL);
    EXPECT_EQ(error.Description(), "Not a valid password.");
    EXPECT_EQ(_com_error(E_FAIL).ErrorMessage(), "Error 0x80004005");
}
