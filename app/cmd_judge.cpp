// kxv judge: judges a measurements file against a built-in or stored specification and prints the
// verdicts, without storing anything.
#include <iostream>
#include <string>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/ProcedureJson.h"
#include "app/ProcedureTable.h"
#include "commands/Judge.h"
#include "commands/Names.h"

namespace kxv::app {

namespace {

// Parsed from the judge command line. Spec and target start at RevE and high, and --help shows
// these through capture_default_str.
struct JudgeOptions {
    std::string file;
    std::string spec = "RevE";
    std::string target = "high";
    std::string db;  // empty: the built-in specifications
    bool json = false;
};

int RunJudge(const JudgeOptions& options) {
    kxv::commands::JudgeRequest request;
    request.file = options.file;
    request.spec = options.spec;
    request.target = options.target;
    // A database path turns on stored specifications. MakeSession gets the same path, which is
    // empty when none was given.
    request.stored = !options.db.empty();
    const kxv::commands::JudgeResult judged =
        kxv::commands::Judge(MakeSession(options.db), request);
    // The exit code is fixed from judged.passed before any output, so the JSON and table forms
    // return the same verdict.
    const int verdict = judged.passed ? kExitSuccess : kExitNo;

    if (options.json) {
        // Specification and target are always written. Each procedure becomes a key only when the
        // result holds it.
        nlohmann::json out = {{"specification", judged.specification}, {"target", judged.target}};
        if (judged.optics) {
            out["optics"] = OpticsJson(*judged.optics);
        }
        if (judged.fluidics) {
            out["fluidics"] = FluidicsJson(*judged.fluidics);
        }
        if (judged.reporter) {
            out["reporter"] = ReporterJson(*judged.reporter);
        }
        if (judged.classify) {
            out["classify"] = ClassifyJson(*judged.classify);
        }
        std::cout << JsonText(out) << "\n";
        return verdict;
    }

    std::cout << "Specification: " << judged.specification << " (" << judged.target << ")\n";
    // With no procedure in the result, one line is printed and the verdict Judge gave is still
    // returned.
    if (!judged.optics && !judged.fluidics && !judged.reporter && !judged.classify) {
        std::cout << "No procedure in " << options.file << ".\n";
        return verdict;
    }
    // The order in which a full validation runs the procedures.
    if (judged.optics) {
        // A blank line sets each table apart from the heading and from the table before it.
        std::cout << "\n";
        PrintOpticsTable(std::cout, *judged.optics);
    }
    if (judged.fluidics) {
        std::cout << "\n";
        PrintFluidicsTable(std::cout, *judged.fluidics);
    }
    if (judged.reporter) {
        std::cout << "\n";
        PrintReporterTable(std::cout, *judged.reporter);
    }
    if (judged.classify) {
        std::cout << "\n";
        PrintClassifyTable(std::cout, *judged.classify);
    }
    return verdict;
}

}  // namespace

Command JudgeCommand() {
    return {
        "judge",
        "Judge a measurements file against a specification (nothing is stored)",
        [](CLI::App& sub) -> Runner {
            // The returned runner captures this shared pointer, so the options CLI11 fills during
            // parsing are still there when RunJudge reads them.
            auto options = std::make_shared<JudgeOptions>();
            sub.add_option("MEASUREMENTS", options->file, "Measurements file (JSON)")->required();
            sub.add_option("--spec", options->spec, "Specification name")->capture_default_str();
            // Only low and high pass the check.
            sub.add_option("--target", options->target, "RP1 target of the instrument")
                ->check(CLI::IsMember({"low", "high"}))
                ->capture_default_str();
            sub.add_option("--db", options->db,
                           "Judge against a specification stored in this validation database");
            sub.add_flag("--json", options->json, "Print JSON instead of tables");
            return [options] { return RunJudge(*options); };
        },
    };
}

}  // namespace kxv::app
