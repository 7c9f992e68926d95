// kxv specs: the specifications of the validation database (or the built-in ones), listed by
// name, or one shown with every criterion of both variants as label and specification text.
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/QtSession.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "platform/ui/QtHost.h"
#include "specs/BuiltInSpecs.h"
#include "ui/CSpecsPropertySheet.h"

namespace kxv::app {

namespace {

struct SpecsOptions {
    std::string db;
    std::string name;
    bool builtin = false;
    bool json = false;
    bool gui = false;
};

struct Variants {
    std::unique_ptr<CValidationSpecSet> low;
    std::unique_ptr<CValidationSpecSet> high;
};

// Every specification by name, from the store or from the built-in tables. The built-in
// reporter part without a sixth well is shown as the store keeps it: six expected values.
std::map<CString, Variants> LoadSpecifications(const SpecsOptions& options) {
    std::map<CString, Variants> specs;
    if (options.builtin) {
        for (const CString& name : GetBuiltInSpecNames()) {
            Variants& variants = specs[name];
            BuildBuiltInSpec(name, variants.low, variants.high);
        }
        return specs;
    }
    const std::unique_ptr<CKXVDataManager> database =
        ReadValidationDatabase(MakeSession(options.db));
    std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>> stored;
    database->GetListOfSpecData(stored);
    for (auto& [name, sets] : stored) {
        specs[name].low.reset(sets.first);
        specs[name].high.reset(sets.second);
    }
    return specs;
}

struct Criterion {
    CString label;
    CString spec;
};

using Criteria = std::vector<std::pair<const char*, std::vector<Criterion>>>;

template <typename Part, typename... Getters>
std::vector<Criterion> Strings(const Part& part, Getters... getters) {
    std::vector<Criterion> rows;
    for (auto getter : {getters...}) {
        Criterion row;
        (part.*getter)(row.label, row.spec);
        rows.push_back(row);
    }
    return rows;
}

// The criteria of one variant, procedure by procedure, as the specifications sheet lists them.
Criteria CriteriaOf(const CValidationSpecSet& set) {
    const COpticsSpecData& optics = *set.GetOpticsSpecData();
    const CReporterSpecData& reporter = *set.GetReporterSpecData();
    const CClassifySpecData& classify = *set.GetClassifySpecData();
    const CFluidicsSpecData& fluidics = *set.GetFluidicsSpecData();
    return {
        {"optics",
         Strings(optics, &COpticsSpecData::GetDDMedianSpecStr,
                 &COpticsSpecData::GetCL1MedianSpecStr, &COpticsSpecData::GetCL1PrecentCVSpecStr,
                 &COpticsSpecData::GetCL2MedianSpecStr, &COpticsSpecData::GetCL2PrecentCVSpecStr,
                 &COpticsSpecData::GetRP1MedianSpecStr, &COpticsSpecData::GetRP1PrecentCVSpecStr)},
        {"reporter",
         Strings(reporter, &CReporterSpecData::GetSlopeRangeSpecStrs,
                 &CReporterSpecData::GetDynamicRangeSpecStrs,
                 &CReporterSpecData::GetLinearitySpecStr, &CReporterSpecData::GetAccuracySpecStrs,
                 &CReporterSpecData::GetSensitivitySpecStrs,
                 &CReporterSpecData::GetThersholdSpecStrs)},
        {"classify",
         Strings(classify, &CClassifySpecData::GetBeadASpecStr, &CClassifySpecData::GetBeadBSpecStr,
                 &CClassifySpecData::GetBeadCSpecStr, &CClassifySpecData::GetBeadDSpecStr,
                 &CClassifySpecData::GetBeadESpecStr, &CClassifySpecData::GetDDEfficiencySpecStr)},
        {"fluidics", Strings(fluidics, &CFluidicsSpecData::GetCarryOverSpecString)},
    };
}

std::vector<double> ExpectedAsStored(const CValidationSpecSet& set) {
    std::vector<double> expected = set.GetReporterSpecData()->GetExpected();
    if (expected.size() == 7 && expected.back() == -1.0) {
        expected.pop_back();
    }
    return expected;
}

// High first, then Low, as the specifications sheet orders its tabs.
std::vector<const CValidationSpecSet*> VariantsOf(const Variants& variants) {
    std::vector<const CValidationSpecSet*> sets;
    for (const auto* set : {variants.high.get(), variants.low.get()}) {
        if (set != nullptr && set->GetOpticsSpecData() != nullptr) {
            sets.push_back(set);
        }
    }
    return sets;
}

CString TargetText(const CValidationSpecSet& set) {
    return CValidationSpecType::GetSpecTypeString(set.GetSpecSetType());
}

int RunList(const SpecsOptions& options) {
    const std::map<CString, Variants> specs = LoadSpecifications(options);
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
    std::cout << std::left << std::setw(16) << "Specification"
              << "Variants\n";
    for (const auto& [name, variants] : specs) {
        CString targets;
        for (const CValidationSpecSet* set : VariantsOf(variants)) {
            targets += (targets.IsEmpty() ? "" : ", ") + TargetText(*set);
        }
        std::cout << std::setw(16) << name.str() << targets << "\n";
    }
    return kExitSuccess;
}

// The specifications sheet on the desktop. Qt aborts the program when it finds no display, so
// that case is reported here first.
int ShowSheet(const std::string& name, const Variants& variants) {
    if (!HasDisplay()) {
        std::cerr << NoDisplayMessage() << "\n";
        return kExitFailure;
    }
    const QtSession session;
    kxv::ui::QtHost host;
    const kxv::ui::ScopedHost installed(host);
    CString title;
    title.Format("%s Specifications", name.c_str());
    CSpecsPropertySheet sheet(CString(name), variants.low.get(), variants.high.get(), title);
    sheet.DoModal();
    return kExitSuccess;
}

int RunShow(const SpecsOptions& options) {
    const std::map<CString, Variants> specs = LoadSpecifications(options);
    const auto found = specs.find(options.name.c_str());
    if (found == specs.end()) {
        throw UsageError("no specification named \"" + options.name + "\"");
    }
    if (options.gui) {
        return ShowSheet(options.name, found->second);
    }
    const std::vector<const CValidationSpecSet*> sets = VariantsOf(found->second);
    if (options.json) {
        nlohmann::json variants = nlohmann::json::array();
        for (const CValidationSpecSet* set : sets) {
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
            title.SetAt(0, static_cast<char>(std::toupper(title[0])));
            std::cout << "  " << title << "\n";
            for (const Criterion& row : criteria) {
                std::cout << "    " << std::setw(16) << row.label.str() << row.spec << "\n";
            }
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
            sub.require_subcommand(1);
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
            return [options, show]() {
                CheckName("specification name", options->name);
                return show->parsed() ? RunShow(*options) : RunList(*options);
            };
        }};
}

}  // namespace kxv::app
