// Shared by the data store tests: a scratch folder per test, a database file of the older
// layout with rows, and validation inputs to write.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "input/CValidationInput.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file name inside the scratch folder.
    CString PathOf(const char* name) const;
    // Number of rows of a query of the form "select count(*) as n ...".
    static long Count(CKXDatabase& database, const char* sql);

    std::string m_dir;
};

// Writes, into an open database without a password, the control kit table and the runs table
// of the older layout, with two old control numbers ("OLD-1" added 2004-03-01, "OLD-2" added
// 2005-06-01) and two runs of "OLD-1" at 2005-01-10 and 2006-02-03 (serial "SN-OLD").
void WriteOlderLayout(CKXDatabase& database);
COleDateTime OldRunDateTime(int which);  // 0 or 1

// An input of a run on the instrument serialNumber with control number controlNumber.
CValidationInput MakeInput(const COleDateTime& when, const CString& controlNumber,
                           const CString& serialNumber, int rp1TargetType = 1);
