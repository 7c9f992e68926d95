// kxv show: one stored run with every procedure it has, judged again by the specification it
// names (the reporter's figures and verdicts as stored), beside the result text and pass state
// stored with it.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/StoredRuns.h"
#include "commands/Names.h"
#include "commands/Show.h"

namespace kxv::app {

namespace {

struct ShowOptions {
    std::string db;
    std::string key;
    bool json = false;
};

int RunShow(const ShowOptions& options) {
    const kxv::commands::ShowResult shown =
        kxv::commands::ShowRun(MakeSession(options.db), {options.key});
    const StoredRun& stored = shown.run;
    const CValidationInput* input = stored.input.get();
    const auto& optics = stored.optics;
    const auto& reporter = stored.reporter;
    const auto& classify = stored.classify;
    const auto& fluidics = stored.fluidics;
    const std::vector<kxv::accounts::Signature>& signatures = shown.signatures;

    // The JSON branch starts from the run's own fields and then adds each procedure only when the
    // run has it stored, so a missing procedure has no key at all rather than a null value.
    if (options.json) {
        nlohmann::json out = RunJson(*input);
        if (!shown.expiredControl.empty()) {
            out["expired_control"] = shown.expiredControl;
        }
        if (optics) {
            out["optics"] = StoredJson(*optics);
        }
        if (fluidics) {
            out["fluidics"] = StoredJson(*fluidics);
        }
        if (reporter) {
            out["reporter"] = StoredJson(*reporter);
        }
        if (classify) {
            out["classify"] = StoredJson(*classify);
        }
        // "signatures" is set to an array before the loop, so a run with no signatures still gets
        // the key, as an empty array.
        out["signatures"] = nlohmann::json::array();
        for (const kxv::accounts::Signature& signature : signatures) {
            // Each signature becomes one object; a signature without a comment gets an explicit
            // null under "comment" rather than no key.
            out["signatures"].push_back(
                {{"user", signature.user},
                 {"full_name", signature.fullName},
                 {"meaning", signature.meaning},
                 {"time", signature.time},
                 {"comment", signature.comment ? nlohmann::json(*signature.comment) : nullptr},
                 {"valid", signature.valid}});
        }
        std::cout << JsonText(out) << "\n";
        return kExitSuccess;
    }

    // The text branch takes the displayed fields from a CValidationDisplayResult built over the
    // stored input; the specification and the GMT flag come from the input itself.
    const CValidationDisplayResult run(*input);
    CString expiration;
    bool expirationValid = false;
    // This call fills both outputs: the expiration text and whether it is valid. An invalid one is
    // still printed, followed by " (not valid)".
    run.GetExpirationDateDisplayDetails(expiration, expirationValid);
    std::cout << "Run " << options.key << "\n"
              << "  Operator:        " << run.GetOpName() << "\n"
              << "  Control number:  " << run.GetFormattedControlKitID() << "\n"
              << "  Specification:   " << input->GetSpecification() << "\n"
              << "  Instrument:      " << run.GetSerialNumber() << "\n"
              << "  Date and time:   " << run.GetDisplayDateTimeString()
              << (input->IsDateStoredInGMT() ? " (local time)" : "") << "\n"
              << "  Expiration:      " << expiration << (expirationValid ? "" : " (not valid)")
              << "\n";
    // The expired-control text is printed on its own indented line, in the same place it takes in
    // the JSON output, only when ShowRun set it.
    if (!shown.expiredControl.empty()) {
        std::cout << "  " << shown.expiredControl << "\n";
    }
    PrintStoredRun(std::cout, stored, true);
    if (!signatures.empty()) {
        std::cout << "\nSignatures\n";
        for (const kxv::accounts::Signature& signature : signatures) {
            std::cout << "  " << Printable(signature.Line()) << "\n";
            if (signature.comment) {
                std::cout << "    Comment: " << Printable(*signature.comment) << "\n";
            }
        }
    }
    return kExitSuccess;
}

}  // namespace

Command ShowCommand() {
    return {
        "show",
        "Show one stored run with all its procedures, judged again",
        [](CLI::App& sub) -> Runner {
            // The parser binds to fields of this shared object at setup and the runner reads them
            // later, so the lambda captures the shared_ptr to keep the object alive after this
            // setup lambda returns.
            auto options = std::make_shared<ShowOptions>();
            // Because it is required, the parser rejects a call without --run before RunShow is
            // reached.
            sub.add_option("--run", options->key, "The run's key, YYYY-MM-DDTHH:MM:SSZ, or latest")
                ->required();
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            sub.add_flag("--json", options->json, "Print JSON");
            return [options] { return RunShow(*options); };
        },
    };
}

}  // namespace kxv::app
