// The control numbers' API: refusals before any database is made, every number checked before
// any state is written, and the notes the caller is sent.
#include "commands/Controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/UsageError.h"

namespace kxv::commands {
namespace {

// Gives each test its own database path and collects the notes the calls send back.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name goes into the file name, so no two tests share a database.
        session.database =
            (std::filesystem::path(::testing::TempDir()) /
             ("controls-" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
              ".mdb"))
                .string();
        // Removed first, so that no file from an earlier run exists; the first test relies on
        // this.
        std::filesystem::remove(session.database);
        // Notes are kept in the order they were sent, so tests can compare the whole list.
        session.note = [this](const std::string& note) { notes.push_back(note); };
    }

    // Returns the state of the first listed number that matches; a number that is not there fails
    // the test and gives false.
    bool IsActive(const std::string& number) {
        for (const CKXControlNumberData& data : ListControlNumbers(session)) {
            if (data.GetControlNumber() == number.c_str()) {
                return data.GetState() == CKXControlNumberData::eStateActive;
            }
        }
        ADD_FAILURE() << "no control number " << number;
        return false;
    }

    Session session;
    std::vector<std::string> notes;
};

TEST_F(ControlsTest, BadRequestsAreRefusedBeforeADatabaseIsMade) {
    // Each request is wrapped in a lambda so that every throw is caught and checked on its own.
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"empty number",
         [&] {
             AddControl(session, {"", "RevA", "2099-12-31", false});
         }},
        {"passed date",
         [&] {
             // A date already passed is refused when a number is added.
             AddControl(session, {"C-1", "RevA", "2000-01-01", false});
         }},
        {"no date",
         [&] {
             AddControl(session, {"C-1", "RevA", "2099-13-01", false});
         }},
        {"control character",
         [&] {
             AddControl(session, {"C\n1", "RevA", "2099-12-31", false});
         }},
        {"empty new number",
         [&] {
             RenameControl(session, {"C-1", ""});
         }},
        {"bad expiry",
         [&] {
             ExpireControl(session, {"C-1", "tomorrow"});
         }},
        {"bad number in a list",
         [&] {
             ChangeControlStates(session, {{"C-1", "C\x1b"}, true});
         }},
        {"key that is no key",
         [&] {
             // The key file named here does not exist.
             ImportControls(session, {"kit.mdb", {session.database + ".missing.pem"}});
         }},
    };
    for (const auto& [what, request] : requests) {
        EXPECT_THROW(request(), UsageError) << what;
        // After every refusal the database file must still be absent.
        EXPECT_FALSE(std::filesystem::exists(session.database)) << what;
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(ControlsTest, AnUnknownNumberInAListChangesNoneOfThem) {
    AddControl(session, {"C-1", "RevA", "2099-12-31", false});
    // C-2 does not exist, so the whole change is refused, even for C-1, which is listed before it.
    EXPECT_THROW(ChangeControlStates(session, {{"C-1", "C-2"}, false}), UsageError);
    EXPECT_TRUE(IsActive("C-1"));
}

TEST_F(ControlsTest, TheCallerIsToldWhatANewStateMeansForValidation) {
    AddControl(session, {"OLD-1", "Spec 3.0", "2099-12-31", true});
    AddControl(session, {"C-1", "RevA", "2099-12-31", false});
    // Returns only the numbers that were changed.
    const std::vector<CKXControlNumberData> changed =
        ChangeControlStates(session, {{"OLD-1"}, true});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].GetState(), CKXControlNumberData::eStateActive);
    EXPECT_EQ(notes, std::vector<std::string>{"control numbers of specification \"Spec 3.0\" are "
                                              "not offered for validation"});
    notes.clear();
    // Every other number deactivated (a new database holds one of its own): an active number
    // of the old specification offers nothing.
    std::vector<std::string> others;
    // Every number except OLD-1 is collected, including the one that a new database makes for
    // itself.
    for (const CKXControlNumberData& data : ListControlNumbers(session)) {
        if (data.GetControlNumber() != "OLD-1") {
            others.push_back(data.GetControlNumber().str());
        }
    }
    // Deactivating them all leaves only OLD-1 active; its specification is not offered, so the
    // note says that no number is active.
    ChangeControlStates(session, {others, false});
    EXPECT_EQ(notes, std::vector<std::string>{"no control number is active now; no validation "
                                              "can be started until one is activated"});
    EXPECT_TRUE(IsActive("OLD-1"));
    EXPECT_FALSE(IsActive("C-1"));
}

}  // namespace
}  // namespace kxv::commands
