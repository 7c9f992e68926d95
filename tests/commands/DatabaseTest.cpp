// The care of the validation database through the API: what a rekey asks, and when.
#include "commands/Database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"

namespace kxv::commands {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::path(::testing::TempDir()) / "database-test";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }

    // A session on path whose account (ada) and new passwords are recorded as they are asked.
    Session Recording(const fs::path& path) {
        Session session;
        session.database = path.string();
        session.caller.as = "ada";
        session.password = [this](const std::string& prompt) {
            m_asked.push_back(prompt);
            return std::string("right horse");
        };
        return session;
    }

    RekeyRequest NewPassword(const std::string& password) {
        return {false, [this, password] {
                    m_asked.push_back("new password");
                    return password;
                }};
    }

    fs::path m_folder;
    std::vector<std::string> m_asked;
};

// A file that is no validation database is refused before a password is asked, and kept.
TEST_F(DatabaseTest, RekeyRefusesAForeignFileBeforeAskingAnything) {
    const struct {
        const char* name;
        const char* contents;
    } files[] = {{"empty.mdb", ""}, {"text.mdb", "these are not the pages of a database\n"}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const fs::path path = m_folder / file.name;
        std::ofstream(path, std::ios::binary) << file.contents;
        EXPECT_ANY_THROW(RekeyDatabase(Recording(path), NewPassword("new horse")));
        EXPECT_TRUE(m_asked.empty());
        EXPECT_EQ(Contents(path.string()), file.contents);
    }
}

// The acting account is asked first, then the new password; an empty one changes nothing.
TEST_F(DatabaseTest, RekeyAsksTheAccountFirstAndRefusesAnEmptyPassword) {
    const fs::path path = m_folder / "validation.mdb";
    Session session;
    session.database = path.string();
    OpenValidationDatabase(session);
    EXPECT_THROW(RekeyDatabase(Recording(path), NewPassword("")), UsageError);
    EXPECT_EQ(m_asked, (std::vector<std::string>{"Password of ada: ", "new password"}));
    EXPECT_NO_THROW(ReadValidationDatabase(session));  // still under its old key
}

}  // namespace
}  // namespace kxv::commands
