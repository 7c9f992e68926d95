// Listing an audit trail through the API: a bad request is refused before any file is looked
// for.
#include "commands/Audit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/UsageError.h"

namespace kxv::commands {
namespace {

TEST(AuditTest, ABadDateOrNameIsRefusedBeforeTheFileIsLookedFor) {
    Session session;
    session.database =
        (std::filesystem::path(::testing::TempDir()) / "audit-test-none.mdb").string();
    const struct {
        AuditListRequest request;
        const char* says;
    } cases[] = {
        {{"", "2024-13-01", "", "", ""}, "--since \"2024-13-01\" is not a date"},
        {{"", "", "1.2.2024", "", ""}, "--until \"1.2.2024\" is not a date"},
        {{"", "", "", "K\n7", ""}, "object"},
        {{"/no/kit.vku", "", "", "", "control.\x1b"}, "action"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        try {
            ListAuditTrail(session, c.request);
            ADD_FAILURE() << "the request was not refused";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(ListAuditTrail(session, {}), UsageError);  // and then, no file there
}

}  // namespace
}  // namespace kxv::commands
