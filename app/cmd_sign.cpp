// kxv sign: an electronic signature of a stored run by a reviewer or an administrator, who
// gives the password every time. The signature names the signer, the time and the meaning,
// and is bound to the SHA-256 of the run's stored rows.
#include <iostream>
#include <memory>
#include <string>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/PasswordInput.h"
#include "app/StoredRuns.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "stores/Signatures.h"

namespace kxv::app {

namespace {

struct SignOptions {
    std::string db;
    std::string key;
    std::string meaning;
    std::string as;
    std::string comment;
    CLI::Option* commentOption = nullptr;
};

int RunSign(const SignOptions& options) {
    ParseRunKey(options.key);
    CheckName("user name", options.as);
    if (options.commentOption->count() > 0) {
        CheckName("comment", options.comment);
    }
    const Session session = MakeSession(options.db);
    {
        // Only read until the run is found: a key that names no run changes nothing.
        const std::unique_ptr<CKXVDataManager> reader = ReadValidationDatabase(session);
        ReadStoredRun(*reader, options.key);
    }
    const std::unique_ptr<CKXVDataManager> manager = OpenValidationDatabase(session);
    const StoredRun run = ReadStoredRun(*manager, options.key);
    CKXDatabase& database = manager->GetDatabase();
    const kxv::accounts::Actor signer = SignInAccount(database, session, options.as);
    kxv::accounts::SignRequest request;
    request.run = run.dateTime;
    request.runKey = RunKey(run.dateTime);
    request.runOperator = run.input->GetUserName().str();
    request.meaning = options.meaning;
    if (options.commentOption->count() > 0) {
        request.comment = options.comment;
    }
    try {
        const kxv::accounts::Signature signature = kxv::accounts::Sign(database, signer, request);
        std::cout << "Signed run " << request.runKey << ": " << Printable(signature.Line()) << "\n";
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
    return kExitSuccess;
}

}  // namespace

Command SignCommand() {
    return {
        "sign",
        "Sign a stored run as reviewed or approved (asks the signer's password)",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<SignOptions>();
            sub.add_option("--run", options->key, "The run's key, YYYY-MM-DDTHH:MM:SSZ, or latest")
                ->required();
            sub.add_option("--meaning", options->meaning, "What the signature means")
                ->check(CLI::IsMember({"reviewed", "approved"}))
                ->required();
            sub.add_option("--as", options->as, "The signer (a reviewer or an administrator)")
                ->required();
            options->commentOption = sub.add_option("--comment", options->comment,
                                                    "A comment stored with the signature");
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            return [options] { return RunSign(*options); };
        },
    };
}

}  // namespace kxv::app
