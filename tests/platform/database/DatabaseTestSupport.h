// Shared by the database tests: a scratch folder of real files per test, and small helpers
// to read results back and to run the command-line clients.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/database/KXDatabase.h"
#include "platform/database/KXTblDataSet.h"

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file name inside the scratch folder.
    CString PathOf(const char* name) const;
    std::string m_dir;
};

// The description of the _com_error that call throws; a test failure when it throws
// anything else, or nothing, or an error with another HRESULT.
template <class Call>
std::string ExpectComError(HRESULT expected, Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const _com_error& error) {
        EXPECT_EQ(expected, error.Error()) << error.Description();
        return error.Description().str();
    }
    ADD_FAILURE() << "no _com_error";
    return {};
}

// The first column of every row of a query, as text.
std::vector<std::string> ReadColumn(CKXDatabase& database, const char* sql, const char* column,
                                    const KXSqlParameters& parameters = {});
// "ok" for a sound file.
std::string IntegrityCheck(CKXDatabase& database);

// Runs a command-line client on a database with a script on its standard input.
// Returns the exit status and everything it printed.
std::pair<int, std::string> RunClient(const char* client, const CString& database,
                                      const std::string& script);
