// The trend's database opened for a dialog: a named metric is checked before the file is
// opened, and a dialog may start without one.
#include "commands/Trend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"

namespace kxv::commands {
namespace {

TEST(TrendTest, ADialogsDatabaseOpensWithoutAMetricButNotWithABadOne) {
    Session session;
    session.database = (std::filesystem::path(::testing::TempDir()) / "trend-test.mdb").string();
    std::filesystem::remove(session.database);
    OpenValidationDatabase(session);

    TrendRequest request;
    EXPECT_NE(OpenTrendDatabase(session, request), nullptr);
    request.metric = "optics.dd_median";
    EXPECT_NE(OpenTrendDatabase(session, request), nullptr);

    // Refused before the file is opened: a database that is not there is not the complaint.
    Session absent = session;
    absent.database += ".absent";
    request.metric = "optics.nothing";
    try {
        OpenTrendDatabase(absent, request);
        ADD_FAILURE() << "an unknown metric was taken";
    } catch (const UsageError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "no metric named \"optics.nothing\" (kxv trend --list shows them)");
    }
    request.metric.clear();
    EXPECT_THROW(OpenTrendDatabase(absent, request), UsageError);
    std::filesystem::remove(session.database);
}

}  // namespace
}  // namespace kxv::commands
