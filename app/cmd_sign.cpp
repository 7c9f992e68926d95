// kxv sign: an electronic signature of a stored run by a reviewer, who gives the password
// every time. The signature names the signer, the time, the meaning and the comment, and is
// bound to the SHA-256 of the run's stored rows.
#include <iostream>
#include <memory>
#include <string>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "commands/Names.h"
#include "commands/Sign.h"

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
    kxv::commands::SignRunRequest request;
    request.key = options.key;
    request.meaning = options.meaning;
    request.signer = options.as;
    if (options.commentOption->count() > 0) {
        request.comment = options.comment;
    }
    const kxv::commands::SignRunResult result =
        kxv::commands::SignRun(MakeSession(options.db), request);
    std::cout << "Signed run " << result.runKey << ": " << Printable(result.signature.Line())
              << "\n";
    return kExitSuccess;
}

}  // namespace

Command SignCommand() {
    return {
        "sign",
        "Sign a stored run as reviewed, approved or rejected (asks the signer's password)",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<SignOptions>();
            sub.add_option("--run", options->key, "The run's key, YYYY-MM-DDTHH:MM:SSZ, or latest")
                ->required();
            sub.add_option("--meaning", options->meaning, "What the signature means")
                ->check(CLI::IsMember({"reviewed", "approved", "rejected"}))
                ->required();
            sub.add_option("--as", options->as, "The signer (a reviewer)")->required();
            options->commentOption = sub.add_option(
                "--comment", options->comment,
                "A comment stored with the signature (needed to reject, and to approve a run "
                "that did not pass)");
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            return [options] { return RunSign(*options); };
        },
    };
}

}  // namespace kxv::app
