// Signing a stored run.
#include "commands/Sign.h"

#include <memory>

#include "commands/Names.h"
#include "commands/StoredRuns.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "reports/CExcelValidationRptGenerator.h"

namespace kxv::commands {

SignRunResult SignRun(const Session& session, const SignRunRequest& request) {
    // The key, signer and comment are all checked before the database is opened, so bad input
    // fails without touching any file.
    ParseRunKey(request.key);
    CheckName("user name", request.signer);
    if (request.comment) {
        CheckName("comment", *request.comment);
    }
    // One opening: the run is looked up before anything is written or asked, so a key that
    // names no run changes nothing.
    const std::unique_ptr<CKXVDataManager> manager = OpenExistingValidationDatabase(session);
    // The run is found before the signer signs in, so a key that names no run never asks for a
    // password.
    const StoredRun run = ReadStoredRun(*manager, request.key);
    CKXDatabase& database = manager->GetDatabase();
    // No reason is passed to the sign-in; the signature's own comment carries the signer's words.
    const kxv::accounts::Actor signer = SignInAccount(database, session, request.signer);
    kxv::accounts::SignRequest sign;
    sign.run = run.dateTime;
    // The key is rebuilt from the stored date-time, so a request for "latest" yields the real key
    // of the run that was signed.
    sign.runKey = RunKey(run.dateTime);
    sign.runOperator = run.input->GetUserName().str();
    // The verdict is worked out again by the report's rule over all five results of the run, not
    // taken from the request.
    sign.runPassed = CExcelValidationRptGenerator::RunPassed(run.input.get(), run.optics.get(),
                                                             run.reporter.get(), run.classify.get(),
                                                             run.fluidics.get());
    sign.meaning = request.meaning;
    sign.comment = request.comment;
    try {
        // A signature the rules refuse surfaces as UsageError, like a refused sign-in.
        return {sign.runKey, kxv::accounts::Sign(database, signer, sign)};
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
}

}  // namespace kxv::commands
