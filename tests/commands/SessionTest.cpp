// The session: the caller's checks, and signing an account in through the session's password.
#include "commands/Session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "stores/Accounts.h"

namespace kxv::commands {
namespace {

TEST(SessionTest, BadCallersAreRefusedBeforeAnythingIsOpened) {
    const std::vector<Caller> bad = {
        {"", std::string(), ""},          // an empty reason
        {"ad\nam", std::nullopt, ""},     // a control character in the name
        {"", std::string("why\x1b"), ""}  // and in the reason
    };
    // NamedActor checks the caller on its own, with no database or session involved, and each of
    // these throws UsageError.
    for (const Caller& caller : bad) {
        EXPECT_THROW(NamedActor(caller), UsageError) << caller.user;
    }
    // A valid name with a reason is accepted but yields an actor that is not signed in: naming an
    // account does not sign it in.
    const kxv::accounts::Actor named = NamedActor({"adam", std::string("recalibrated"), ""});
    EXPECT_EQ(named.User(), "adam");
    EXPECT_FALSE(named.SignedIn());
}

TEST(SessionTest, AnAccountSignsInWithThePasswordTheSessionAsksFor) {
    Session session;
    session.database = (std::filesystem::path(::testing::TempDir()) / "session-test.mdb").string();
    std::filesystem::remove(session.database);
    {
        const auto manager = OpenValidationDatabase(session);
        kxv::accounts::Account account;
        account.user = "ada";
        account.fullName = "Ada Admin";
        account.role = kxv::accounts::kAdministrator;
        kxv::accounts::AddAccount(manager->GetDatabase(), kxv::accounts::Actor(), account,
                                  "right horse");
    }
    std::vector<std::string> prompts;
    session.caller.as = "ada";
    session.password = [&](const std::string& prompt) {
        prompts.push_back(prompt);
        return std::string("right horse");
    };
    // With caller.as set, opening prompts exactly once, with "Password of ada: ", and the
    // manager's actor comes back signed in as ada.
    const auto manager = OpenValidationDatabase(session);
    EXPECT_TRUE(manager->GetActor().SignedIn());
    EXPECT_EQ(manager->GetActor().User(), "ada");
    EXPECT_EQ(prompts, std::vector<std::string>{"Password of ada: "});

    // A session that cannot ask refuses instead of going on unsigned.
    session.password = nullptr;
    EXPECT_THROW(OpenValidationDatabase(session), UsageError);
    session.password = [](const std::string&) { return std::string("wrong"); };
    // A wrong answer is refused in the same way as having no way to ask.
    EXPECT_THROW(OpenValidationDatabase(session), UsageError);
}

}  // namespace
}  // namespace kxv::commands
