// kxv specs: the specifications of the validation database (or the built-in ones), listed by
// name, or one shown with every criterion of both variants as label and specification text.
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/QtSession.h"
#include "commands/Names.h"
#include "commands/Specs.h"
#include "platform/ui/QtHost.h"
#include "ui/CSpecsPropertySheet.h"

namespace kxv::app {

namespace {

// One options object serves both subcommands: name and gui are filled only by "show", while db,
// builtin and json are bound on each subcommand.
struct SpecsOptions {
    std::string db;
    std::string name;
    bool builtin = false;
    bool json = false;
    bool gui = false;
};

using kxv::commands::CriteriaOf;
using kxv::commands::Criterion;
using kxv::commands::ExpectedAsStored;
using kxv::commands::SpecificationVariants;
using kxv::commands::VariantsOf;

// The variant's target, as the text for its spec set type; it is used for the JSON "variants" and
// "target" values and for the text headings.
CString TargetText(const CValidationSpecSet& set) {
    return CValidationSpecType::GetSpecTypeString(set.GetSpecSetType());
}

// Lists each specification with the targets of its variants, taken from the database or, with
// --builtin, from the built-in specifications.
int RunList(const SpecsOptions& options) {
    const kxv::commands::Specifications specs =
        kxv::commands::ListSpecifications(MakeSession(options.db), options.builtin);
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, variants] : specs) {
            nlohmann::json targets = nlohmann::json::array();
            for (const CValidationSpecSet* set : VariantsOf(variants)) {
                targets.push_back(TargetText(*set).str());
            }
            list.push_back({{"name", name.str()}, {"variants", targets}});
        }
        std::cout << JsonText(list) << "\n";
        return kExitSuccess;
    }
    // std::left stays set on std::cout, so the setw(16) inside the loop also pads names on the
    // right, which lines them up under the heading.
    std::cout << std::left << std::setw(16) << "Specification"
              << "Variants\n";
    for (const auto& [name, variants] : specs) {
        CString targets;
        for (const CValidationSpecSet* set : VariantsOf(variants)) {
            // The first target gets no separator and each later one gets ", " before it, so two
            // variants print as "A, B" with no trailing comma.
            targets += (targets.IsEmpty() ? "" : ", ") + TargetText(*set);
        }
        std::cout << std::setw(16) << name.str() << targets << "\n";
    }
    return kExitSuccess;
}

// The specifications sheet on the desktop. Qt aborts the program when it finds no display, so
// that case is reported here first.
int ShowSheet(const std::string& name, const SpecificationVariants& variants) {
    if (!HasDisplay()) {
        std::cerr << NoDisplayMessage() << "\n";
        return kExitFailure;
    }
    // The session, the host and its ScopedHost guard are declared before the sheet, so they
    // outlive it: locals are destroyed in reverse order, and the sheet goes first.
    const QtSession session;
    kxv::ui::QtHost host;
    const kxv::ui::ScopedHost installed(host);
    CString title;
    title.Format("%s Specifications", name.c_str());
    // The sheet gets raw pointers to the two variants; found, in RunShow, keeps owning them, and
    // it outlives this call.
    CSpecsPropertySheet sheet(CString(name), variants.low.get(), variants.high.get(), title);
    // DoModal blocks until the sheet is closed, and its result is not used, so closing the sheet
    // in any way exits with success.
    sheet.DoModal();
    return kExitSuccess;
}

int RunShow(const SpecsOptions& options) {
    const SpecificationVariants found =
        kxv::commands::ShowSpecification(MakeSession(options.db), {options.name, options.builtin});
    // --gui is checked first, so with both --gui and --json the sheet is shown and no JSON is
    // printed.
    if (options.gui) {
        return ShowSheet(options.name, found);
    }
    const std::vector<const CValidationSpecSet*> sets = VariantsOf(found);
    if (options.json) {
        nlohmann::json variants = nlohmann::json::array();
        for (const CValidationSpecSet* set : sets) {
            // Each variant object holds its target and expected values, and then one key per
            // procedure, named as CriteriaOf names it, with that procedure's label and spec rows.
            nlohmann::json variant = {{"target", TargetText(*set).str()},
                                      {"expected", ExpectedAsStored(*set)}};
            for (const auto& [procedure, criteria] : CriteriaOf(*set)) {
                nlohmann::json rows = nlohmann::json::array();
                for (const Criterion& row : criteria) {
                    rows.push_back({{"label", row.label.str()}, {"spec", row.spec.str()}});
                }
                variant[procedure] = rows;
            }
            variants.push_back(variant);
        }
        std::cout << JsonText({{"name", options.name}, {"variants", variants}}) << "\n";
        return kExitSuccess;
    }
    std::cout << std::left << "Specification: " << options.name << "\n";
    for (const CValidationSpecSet* set : sets) {
        std::cout << "\n" << TargetText(*set) << " RP1 target\n";
        for (const auto& [procedure, criteria] : CriteriaOf(*set)) {
            CString title(procedure);
            // Only the first letter of the procedure name is raised to upper case for the heading,
            // so "reporter" prints as "Reporter".
            title.SetAt(0, static_cast<char>(std::toupper(title[0])));
            std::cout << "  " << title << "\n";
            for (const Criterion& row : criteria) {
                std::cout << "    " << std::setw(16) << row.label.str() << row.spec << "\n";
            }
            // Under the reporter procedure only, an extra row lists the expected values, joined
            // with ", " in %g format; for example 1500 and 2500000 print as "1500, 2.5e+06".
            if (CString(procedure) == "reporter") {
                CString expected;
                for (double value : ExpectedAsStored(*set)) {
                    expected.AppendFormat("%s%g", expected.IsEmpty() ? "" : ", ", value);
                }
                std::cout << "    " << std::setw(16) << "Expected MESF" << expected << "\n";
            }
        }
    }
    return kExitSuccess;
}

}  // namespace

Command SpecsCommand() {
    return {
        "specs", "List the specifications, or show one with every criterion",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<SpecsOptions>();
            // Exactly one of "list" and "show" must be given, so the runner can treat "show not
            // parsed" as meaning "list".
            sub.require_subcommand(1);
            // The shared options are bound on each subcommand, and both write into the same
            // fields, so the runner reads them the same way whichever subcommand was used.
            auto common = [options](CLI::App* command) {
                command->add_option("--db", options->db, "Validation database (default: KXV_DB)");
                command->add_flag("--builtin", options->builtin,
                                  "The built-in specifications, without a database");
                command->add_flag("--json", options->json, "Print JSON");
            };
            CLI::App* list = sub.add_subcommand("list", "List the specifications by name");
            common(list);
            CLI::App* show = sub.add_subcommand("show", "Show one specification");
            show->add_option("NAME", options->name, "Specification name")->required();
            show->add_flag("--gui", options->gui, "Show the specifications sheet on the desktop");
            common(show);
            // show is captured so that after parsing the runner can check which subcommand ran.
            return [options, show]() {
                return show->parsed() ? RunShow(*options) : RunList(*options);
            };
        }};
}

}  // namespace kxv::app
