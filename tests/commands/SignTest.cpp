// Signing through the API: a request that names no run changes nothing and asks for nothing.
#include "commands/Sign.h"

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

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SignTest, AKeyThatNamesNoRunChangesNothingAndAsksForNoPassword) {
    Session session;
    session.database = (std::filesystem::path(::testing::TempDir()) / "sign-test.mdb").string();
    std::filesystem::remove(session.database);
    std::vector<std::string> asked;
    session.password = [&](const std::string& prompt) {
        asked.push_back(prompt);
        return std::string("pw1");
    };
    const SignRunRequest latest{"latest", kxv::accounts::kReviewed, "rita", std::nullopt};

    // No database: none is made.
    EXPECT_THROW(SignRun(session, latest), UsageError);
    EXPECT_FALSE(std::filesystem::exists(session.database));

    OpenValidationDatabase(session).reset();
    const std::string before = Bytes(session.database);
    ASSERT_FALSE(before.empty());
    for (const std::string& key : {std::string("latest"), std::string("2026-01-02T03:04:05Z")}) {
        SignRunRequest request = latest;
        request.key = key;
        EXPECT_THROW(SignRun(session, request), UsageError) << key;
    }
    // A key that is no key is refused before the database is opened.
    SignRunRequest bad = latest;
    bad.key = "yesterday";
    EXPECT_THROW(SignRun(session, bad), UsageError);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Bytes(session.database), before);
}

}  // namespace
}  // namespace kxv::commands
