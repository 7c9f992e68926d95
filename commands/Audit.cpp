// Listing and verifying an audit trail.
#include "commands/Audit.h"

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "commands/Names.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "kitutility/ControlKitDatabase.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/ComError.h"
#include "platform/utility/CKaxonInterface.h"
#include "stores/CGeneralInfoTbl.h"

namespace kxv::commands {

namespace {

// An empty kitDatabase selects the session's validation database, and any other value is the
// control kit database's path; OpenChosen and the verify result both use this one choice.
std::string ChosenPath(const Session& session, const std::string& kitDatabase) {
    return kitDatabase.empty() ? session.database : kitDatabase;
}

// Opens the chosen database for reading only; it is never written.
void OpenChosen(const Session& session, const std::string& kitDatabase, CKXDatabase& database) {
    // The kind of file decides the password, the wording of the errors, and whether the identity
    // check at the end runs; a control kit database skips that check.
    const bool kit = !kitDatabase.empty();
    const std::string path = ChosenPath(session, kitDatabase);
    std::error_code error;
    // With an error_code, status does not throw, so a path that cannot be inspected counts as
    // absent and becomes a UsageError instead of an open failure.
    if (!std::filesystem::exists(std::filesystem::status(path, error))) {  // or a dangling link
        throw UsageError(std::string(kit ? "no control kit database at "
                                         : "no validation "
                                           "database at ") +
                         path);
    }
    try {
        database.OpenForReading(path.c_str(), kit ? kxv::kit::GetControlKitDatabasePassword()
                                                  : CKaxonInterface::GetKXDatabasePassword());
    } catch (const _com_error& failure) {
        // Only an authentication failure is reworded, naming KXV_DB_PASSWORD or
        // KXV_KIT_DB_PASSWORD to match the kind of file; every other COM error is rethrown
        // unchanged.
        if (failure.Error() == DB_SEC_E_AUTH_FAILED) {
            throw std::runtime_error("the database password does not fit " + path + " (see " +
                                     (kit ? "KXV_KIT_DB_PASSWORD" : "KXV_DB_PASSWORD") +
                                     "), or it is not a database");
        }
        throw;
    }
    // A validation database passes if either its identity record is valid or it holds a
    // ValidationResults table; the file was only read, so a refusal leaves it as it was.
    if (!kit && !CGeneralInfoTbl(database).IsIdentityValid() &&
        !database.IsTableExists("ValidationResults")) {
        throw std::runtime_error(path + " is not a validation database; it was left as it is");
    }
}

void CheckDate(const char* what, const std::string& text) {
    // The pattern fixes the shape, so 2024-3-5 fails for lack of leading zeros, and the parse must
    // also accept the text; empty text passes because it means no bound.
    static const std::regex kDate(R"(\d{4}-\d{2}-\d{2})");
    COleDateTime date;
    if (!text.empty() && (!std::regex_match(text, kDate) || !date.ParseDateTime(text.c_str()))) {
        throw UsageError(std::string(what) + " \"" + Printable(text) +
                         "\" is not a date of the form YYYY-MM-DD");
    }
}

}  // namespace

std::vector<kxv::audit::Entry> ListAuditTrail(const Session& session,
                                              const AuditListRequest& request) {
    // All four arguments are checked before the database is opened, so a malformed request fails
    // as a UsageError without touching any file.
    CheckDate("--since", request.since);
    CheckDate("--until", request.until);
    CheckName("object", request.object);
    CheckName("action", request.action);
    CKXDatabase database;
    OpenChosen(session, request.kitDatabase, database);
    kxv::audit::Filter filter;
    filter.since = request.since;
    filter.until = request.until;
    filter.object = request.object;
    filter.actionPrefix = request.action;
    return kxv::audit::ReadEntries(database, filter);
}

AuditVerifyResult VerifyAuditTrail(const Session& session, const AuditVerifyRequest& request) {
    AuditVerifyResult result;
    // The path is set before opening, so the result names the file even when it turns out unsound.
    result.path = ChosenPath(session, request.kitDatabase);
    CKXDatabase database;
    // Records on damaged pages cannot be verified: the damage is the answer.
    result.unsound =
        IntegrityFaults(database, [&] { OpenChosen(session, request.kitDatabase, database); });
    // Verification runs only on a file with no integrity faults; otherwise verified keeps its
    // default value.
    if (result.unsound.empty()) {
        result.verified = kxv::audit::Verify(database);
    }
    return result;
}

}  // namespace kxv::commands
