// kxv judge: judges a measurements file against a built-in or stored specification and prints the
// verdicts, without storing anything.
#include <iostream>
#include <memory>
#include <string>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/ProcedureJson.h"
#include "app/ProcedureTable.h"
#include "commands/Measurements.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "specs/BuiltInSpecs.h"

namespace kxv::app {

namespace {

using kxv::commands::CheckClassifyRegions;
using kxv::commands::Measurements;
using kxv::commands::ReadMeasurements;

struct JudgeOptions {
    std::string file;
    std::string spec = "RevE";
    std::string target = "high";
    std::string db;  // empty: the built-in specifications
    bool json = false;
};

// The chosen variant of the specification, from the validation database or built in.
std::unique_ptr<CValidationSpecSet> LoadSpecification(const JudgeOptions& options) {
    std::unique_ptr<CValidationSpecSet> low;
    std::unique_ptr<CValidationSpecSet> high;
    if (!options.db.empty()) {
        const std::unique_ptr<CKXVDataManager> database =
            ReadValidationDatabase(MakeSession(options.db));
        CValidationSpecSet* storedLow = nullptr;
        CValidationSpecSet* storedHigh = nullptr;
        database->GetSpecificationData(options.spec.c_str(), storedLow, storedHigh);
        low.reset(storedLow);
        high.reset(storedHigh);
        if (!low && !high) {
            throw UsageError("no specification named \"" + options.spec + "\" in " +
                             ValidationDatabasePath(options.db));
        }
    } else if (!BuildBuiltInSpec(options.spec.c_str(), low, high)) {
        std::string names;
        for (const CString& name : GetBuiltInSpecNames()) {
            names += (names.empty() ? "" : ", ") + name.str();
        }
        throw UsageError("unknown specification \"" + options.spec + "\" (built in: " + names +
                         ")");
    }
    std::unique_ptr<CValidationSpecSet>& chosen = options.target == "low" ? low : high;
    if (!chosen) {
        throw UsageError("specification \"" + options.spec + "\" has no " + options.target +
                         " target variant");
    }
    return std::move(chosen);
}

std::unique_ptr<CReporterSpecData> StoredReporterPart(const CReporterSpecData& part) {
    std::unique_ptr<CReporterSpecData> stored(part.Clone());
    std::vector<double> expected = stored->GetExpected();
    if (expected.size() == 7 && expected.back() == -1.0) {
        expected.pop_back();
        stored->SetExpected(expected);
    }
    return stored;
}

// Whether the instrument passed on these measurements: every procedure in the file completed
// and within specification, as its stored pass state would say. A file without a procedure
// passes nothing.
bool InstrumentPassed(const Measurements& m, const CValidationSpecSet& set,
                      const CReporterSpecData& reporterSpec) {
    if (!m.optics && !m.fluidics && !m.reporter && !m.classify) {
        return false;
    }
    return (!m.optics || (m.optics->GetResult() == COpticalRunInfo::eOpticalCompleted &&
                          COptValidator(*set.GetOpticsSpecData(), *m.optics).IsResultsPassed())) &&
           (!m.fluidics ||
            (m.fluidics->GetFluidicsResult() == CFluidicsRunInfo::eFluidicsCompleted &&
             CFluidicsValidator(*set.GetFluidicsSpecData(), *m.fluidics)
                 .IsCarryOverWithInSpec())) &&
           (!m.reporter || (m.reporter->GetResult() == CReporterRunInfo::eReporterCompleted &&
                            CRptValidator(reporterSpec, *m.reporter).IsResultsPassed())) &&
           (!m.classify ||
            (m.classify->GetResult() == CClassifyRunInfo::eClassifyCompleted &&
             CClassifyValidator(*set.GetClassifySpecData(), *m.classify).IsResultsPassed()));
}

int RunJudge(const JudgeOptions& options) {
    CheckName("specification name", options.spec);
    const Measurements measurements = ReadMeasurements(options.file);
    const std::unique_ptr<CValidationSpecSet> set = LoadSpecification(options);
    CheckClassifyRegions(measurements, *set->GetClassifySpecData(), options.file);
    const std::unique_ptr<CReporterSpecData> reporterSpec =
        StoredReporterPart(*set->GetReporterSpecData());
    const int verdict =
        InstrumentPassed(measurements, *set, *reporterSpec) ? kExitSuccess : kExitNo;
    const CString targetText = CValidationSpecType::GetSpecTypeString(set->GetSpecSetType());

    if (options.json) {
        nlohmann::json out = {{"specification", set->GetSpecName().str()},
                              {"target", targetText.str()}};
        if (measurements.optics) {
            out["optics"] =
                OpticsJson(COptValidator(*set->GetOpticsSpecData(), *measurements.optics));
        }
        if (measurements.fluidics) {
            out["fluidics"] = FluidicsJson(
                CFluidicsValidator(*set->GetFluidicsSpecData(), *measurements.fluidics));
        }
        if (measurements.reporter) {
            out["reporter"] = ReporterJson(CRptValidator(*reporterSpec, *measurements.reporter));
        }
        if (measurements.classify) {
            out["classify"] = ClassifyJson(
                CClassifyValidator(*set->GetClassifySpecData(), *measurements.classify));
        }
        std::cout << JsonText(out) << "\n";
        return verdict;
    }

    std::cout << "Specification: " << set->GetSpecName() << " (" << targetText << ")\n";
    if (!measurements.optics && !measurements.fluidics && !measurements.reporter &&
        !measurements.classify) {
        std::cout << "No procedure in " << options.file << ".\n";
        return verdict;
    }
    // The order in which a full validation runs the procedures.
    if (measurements.optics) {
        std::cout << "\n";
        PrintOpticsTable(std::cout, COptValidator(*set->GetOpticsSpecData(), *measurements.optics));
    }
    if (measurements.fluidics) {
        std::cout << "\n";
        PrintFluidicsTable(std::cout,
                           CFluidicsValidator(*set->GetFluidicsSpecData(), *measurements.fluidics));
    }
    if (measurements.reporter) {
        std::cout << "\n";
        PrintReporterTable(std::cout, CRptValidator(*reporterSpec, *measurements.reporter));
    }
    if (measurements.classify) {
        std::cout << "\n";
        PrintClassifyTable(std::cout,
                           CClassifyValidator(*set->GetClassifySpecData(), *measurements.classify));
    }
    return verdict;
}

}  // namespace

Command JudgeCommand() {
    return {
        "judge",
        "Judge a measurements file against a specification (nothing is stored)",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<JudgeOptions>();
            sub.add_option("MEASUREMENTS", options->file, "Measurements file (JSON)")->required();
            sub.add_option("--spec", options->spec, "Specification name")->capture_default_str();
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
