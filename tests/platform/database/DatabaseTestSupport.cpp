// Scratch folders and helpers of the database tests.
#include "DatabaseTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// mkdtemp replaces the XXXXXX in place and creates a folder with a unique name, so each test gets
// its own set of real files. If it fails, the ASSERT ends SetUp.
void DatabaseTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxv-db-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    m_dir = pattern;
}

void DatabaseTest::TearDown() {
    // This removes the folder together with every database, journal, script and output file a test
    // left in it.
    std::filesystem::remove_all(m_dir);
}

CString DatabaseTest::PathOf(const char* name) const {
    return CString(m_dir + "/" + name);
}

// The bound string is refreshed on each MoveNext, so its text is copied for every row. A query
// with no rows gives an empty vector.
std::vector<std::string> ReadColumn(CKXDatabase& database, const char* sql, const char* column,
                                    const KXSqlParameters& parameters) {
    std::vector<std::string> values;
    CString value;
    CKXTblDataSet rows(database);
    rows.BindStringData(column, value);
    rows.Open(sql, parameters);
    while (!rows.IsEndOfFile()) {
        values.push_back(value.str());
        rows.MoveNext();
    }
    return values;
}

std::string IntegrityCheck(CKXDatabase& database) {
    const auto result = ReadColumn(database, "PRAGMA integrity_check", "integrity_check");
    return result.empty() ? std::string() : result.front();
}

std::pair<int, std::string> RunClient(const char* client, const CString& database,
                                      const std::string& script) {
    // The script and output files sit next to the database and are named after it and the client.
    // For example, client "c" on /t/a.db gives /t/a.db.c.sql and /t/a.db.c.out.
    const std::string base = database.str() + "." + client;
    std::ofstream(base + ".sql") << script;
    const std::string command = std::string("/usr/bin/") + client + " '" + database.str() +
                                "' < '" + base + ".sql' > '" + base + ".out' 2>&1";
    const int status = std::system(command.c_str());
    std::stringstream output;
    output << std::ifstream(base + ".out").rdbuf();
    // The status is -1 when the shell did not exit normally, for example when it was killed by a
    // signal. Standard error is included in the output through 2>&1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output.str()};
}
