// The accounts' API: the first account, the administrator who signs in, and the new password
// asked only once every check has passed, after the administrator's.
#include "commands/Users.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/UsageError.h"

namespace kxv::commands {
namespace {

TEST(UsersTest, TheNewPasswordIsAskedOnlyWhenTheChangeIsAllowed) {
    Session session;
    session.database = (std::filesystem::path(::testing::TempDir()) / "users-test.mdb").string();
    std::filesystem::remove(session.database);
    std::vector<std::string> asked;
    // Every account is given the same password; a wrong one is tried at the end.
    std::string password = "pw1";
    session.password = [&](const std::string& prompt) {
        asked.push_back(prompt);
        return password;
    };
    const NewPasswordSource newPassword = [&] {
        asked.push_back("new");
        return std::string("pw1");
    };
    const auto add = [&](const std::string& name, const std::string& role) {
        return [&, name, role] { AddUser(session, {name, "Full " + name, role, newPassword}); };
    };
    struct Step {
        const char* what;
        std::string as;
        std::function<void()> request;
        bool refused;
        std::vector<std::string> asked;
    };
    const std::vector<Step> steps = {
        {"an unknown role", "", add("ada", "boss"), true, {}},
        {"a first account that is no administrator", "", add("olga", "operator"), true, {}},
        {"a first account added with --as", "ada", add("ada", "administrator"), true, {}},
        {"the first administrator", "", add("ada", "administrator"), false, {"new"}},
        {"a change without an administrator", "", add("olga", "operator"), true, {}},
        {"a name taken", "ada", add("ada", "operator"), true, {"Password of ada: "}},
        {"an account added", "ada", add("olga", "operator"), false, {"Password of ada: ", "new"}},
        {"an unknown account's password",
         "ada",
         [&] {
             SetUserPassword(session, {"nobody", newPassword});
         },
         true,
         {"Password of ada: "}},
        {"a password set",
         "ada",
         [&] {
             SetUserPassword(session, {"olga", newPassword});
         },
         false,
         {"Password of ada: ", "new"}},
        {"an administrator who is not one",
         "olga",
         [&] { DisableUser(session, {"ada"}); },
         true,
         {"Password of olga: "}},
    };
    for (const Step& step : steps) {
        asked.clear();
        session.caller.as = step.as;
        if (step.refused) {
            EXPECT_THROW(step.request(), UsageError) << step.what;
        } else {
            EXPECT_NO_THROW(step.request()) << step.what;
        }
        EXPECT_EQ(asked, step.asked) << step.what;
    }
    // A wrong administrator's password: no new password is asked, nothing changes.
    asked.clear();
    password = "wrong";
    session.caller.as = "ada";
    EXPECT_THROW(AddUser(session, {"rita", "Rita R", "reviewer", newPassword}), UsageError);
    EXPECT_EQ(asked, std::vector<std::string>{"Password of ada: "});
    std::vector<std::string> users;
    for (const kxv::accounts::Account& account : ListUsers(session)) {
        users.push_back(account.user);
    }
    EXPECT_EQ(users, (std::vector<std::string>{"ada", "olga"}));
}

TEST(UsersTest, AChangeOfAnAccountNeedsAnExistingDatabase) {
    Session session;
    session.database = (std::filesystem::path(::testing::TempDir()) / "users-none.mdb").string();
    std::filesystem::remove(session.database);
    session.caller.as = "ada";
    session.password = [](const std::string&) { return std::string("a1"); };
    EXPECT_THROW(EnableUser(session, {"olga"}), UsageError);
    EXPECT_FALSE(std::filesystem::exists(session.database));
}

}  // namespace
}  // namespace kxv::commands
