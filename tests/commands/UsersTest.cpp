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
    // The new passwords in the order they are asked: ada's, olga's, olga's next. Each account
    // signs in with the last one it was given; a wrong one is tried at the end.
    const std::vector<std::string> given = {"ada-secret-1", "olga-secret-1", "olga-secret-2"};
    // next counts the new passwords handed out, and olga's prompt answers given[next - 1]: after
    // ada (next 1), olga (2) and olga's reset (3), olga signs in with "olga-secret-2".
    size_t next = 0;
    bool wrong = false;
    session.password = [&](const std::string& prompt) {
        asked.push_back(prompt);
        if (wrong) {
            return std::string("wrong");
        }
        return prompt.find("olga") != std::string::npos ? given[next - 1] : given[0];
    };
    // given.at throws std::out_of_range on a fourth request, which would fail the step's
    // EXPECT_THROW(UsageError) instead of passing unnoticed.
    const NewPasswordSource newPassword = [&] {
        asked.push_back("new");
        return given.at(next++);
    };
    // Returns a deferred call, so every step is built up front and only run inside the loop; name
    // and role are copied, session and newPassword are taken by reference.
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
    // The steps share one database and run in order, so each one depends on the accounts left by
    // those before it.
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
    // asked is cleared per step so that each expectation lists only that step's prompts, in the
    // order they came.
    for (const Step& step : steps) {
        asked.clear();
        // An empty as means no account signs in, which is why the refused steps without --as
        // prompt for nothing.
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
    // From here on, every prompt answers "wrong", including the prompt for ada's sign-in.
    wrong = true;
    session.caller.as = "ada";
    EXPECT_THROW(AddUser(session, {"rita", "Rita R", "reviewer", newPassword}), UsageError);
    EXPECT_EQ(asked, std::vector<std::string>{"Password of ada: "});
    std::vector<std::string> users;
    for (const kxv::accounts::Account& account : ListUsers(session)) {
        users.push_back(account.user);
    }
    // rita is absent, and the list holds only the two accounts added above, in this order.
    EXPECT_EQ(users, (std::vector<std::string>{"ada", "olga"}));
}

TEST(UsersTest, AChangeOfAnAccountNeedsAnExistingDatabase) {
    Session session;
    session.database = (std::filesystem::path(::testing::TempDir()) / "users-none.mdb").string();
    std::filesystem::remove(session.database);
    session.caller.as = "ada";
    session.password = [](const std::string&) { return std::string("a1"); };
    // EnableUser on a missing database throws rather than making one, as the next line checks.
    EXPECT_THROW(EnableUser(session, {"olga"}), UsageError);
    EXPECT_FALSE(std::filesystem::exists(session.database));
}

}  // namespace
}  // namespace kxv::commands
