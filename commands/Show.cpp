// One stored run and its signatures.
#include "commands/Show.h"

#include <memory>

#include "commands/ValidationDatabase.h"
#include "stores/ExpiredControl.h"

namespace kxv::commands {

ShowResult ShowRun(const Session& session, const ShowRequest& request) {
    ParseRunKey(request.key);  // a malformed key is bad input before the database is opened
    const std::unique_ptr<CKXVDataManager> manager = ReadValidationDatabase(session);
    ShowResult result;
    result.run = ReadStoredRun(*manager, request.key);
    result.signatures = kxv::accounts::ReadSignatures(manager->GetDatabase(), result.run.dateTime);
    result.expiredControl =
        kxv::store::ExpiredControlMarkOf(manager->GetDatabase(), result.run.dateTime);
    return result;
}

}  // namespace kxv::commands
