// Keys and JSON of stored runs.
#include "app/StoredRuns.h"

#include "app/Command.h"
#include "app/ProcedureJson.h"
#include "app/ProcedureTable.h"
#include "platform/utility/CKaxUtility.h"

namespace kxv::app {

namespace {

// Takes the judged JSON by value and returns the changed copy. It sets result_text from the stored
// result's text and pass_state from the stored record, replacing any keys of those names the
// judged JSON already had.
template <typename Display>
nlohmann::json WithStoredResult(nlohmann::json judged, const Display& result) {
    judged["result_text"] = result.GetResult().str();
    judged["pass_state"] = result.GetRecord().GetPassState();
    return judged;
}

}  // namespace

namespace {

// Prints nothing unless withStored is set. When set, it prints one indented line after the
// procedure's table, giving the text and pass state stored with the run beside the freshly judged
// table.
template <typename Display>
void PrintStoredResult(std::ostream& out, const Display& result, bool withStored) {
    if (withStored) {
        out << "  Stored: " << result.GetResult() << " (pass state "
            << result.GetRecord().GetPassState() << ")\n";
    }
}

}  // namespace

// Each procedure of the run is optional, and a null one prints nothing, not even its empty line. A
// run holding none of the four prints nothing at all. The reporter's table is built from the
// display result itself, while the other three are built from its validator.
void PrintStoredRun(std::ostream& out, const StoredRun& run, bool withStored) {
    if (run.optics) {
        out << "\n";
        PrintOpticsTable(out, run.optics->GetValidator());
        PrintStoredResult(out, *run.optics, withStored);
    }
    if (run.fluidics) {
        out << "\n";
        PrintFluidicsTable(out, run.fluidics->GetValidator());
        PrintStoredResult(out, *run.fluidics, withStored);
    }
    if (run.reporter) {
        out << "\n";
        PrintReporterTable(out, *run.reporter);
        PrintStoredResult(out, *run.reporter, withStored);
    }
    if (run.classify) {
        out << "\n";
        PrintClassifyTable(out, run.classify->GetValidator());
        PrintStoredResult(out, *run.classify, withStored);
    }
}

// A run without input info gets an empty string as its target. The key comes from RunKey on the
// run's validation date and time, so a run's key follows from when it was validated.
nlohmann::json RunJson(const CValidationInput& input) {
    const CKXValidationInputInfo* info = input.GetInputInfo();
    return {{"key", RunKey(input.GetValidationDateTime())},
            {"operator", input.GetUserName().str()},
            {"control_number", input.GetControlNumber().str()},
            {"specification", input.GetSpecification().str()},
            {"target", info ? info->GetPrevRP1TargetTypeString().str() : ""},
            {"serial_number", input.GetSerialNumber().str()}};
}

nlohmann::json StoredJson(const COpticsDisplayResult& result) {
    return WithStoredResult(OpticsJson(result.GetValidator()), result);
}

nlohmann::json StoredJson(const CReporterDisplayResult& result) {
    // The figures and verdicts stored with the run, as the results dialog and the report show
    // them: an older run's row holds figures that today's fit of its wells may not give. Only
    // the predicted values, never stored, come from the fit.
    const CReporterResults& stored = result.GetRecord();
    // Each stored figure becomes its value through JsonNumber, so all six figures are converted
    // the same way.
    const auto figure = [](const CReporterResults::Figure& f) { return JsonNumber(f.value); };
    // Starts from the keys ReporterJson judges from the wells. Each key assigned below replaces
    // the judged one of the same name, so those keys show the stored figures instead.
    nlohmann::json json = ReporterJson(result.GetValidator());
    // The stored run result is written as the integer value of its enum.
    json["result_code"] = static_cast<int>(stored.GetRunInfo().GetResult());
    json["passed"] = result.IsResultsPassed();
    json["valid"] = stored.IsReporterDataValid();
    json["slope"] = figure(stored.GetSlope());
    json["threshold"] = figure(stored.GetThershold());
    json["linearity"] = figure(stored.GetLinearity());
    json["dynamic_range"] = figure(stored.GetDynamicRange());
    json["accuracy"] = figure(stored.GetAccuracy());
    json["sensitivity"] = figure(stored.GetSensitivity());
    // One withinSpec flag per stored figure, under the same key names as the figures above.
    json["within"] = {{"slope", stored.GetSlope().withinSpec},
                      {"threshold", stored.GetThershold().withinSpec},
                      {"linearity", stored.GetLinearity().withinSpec},
                      {"dynamic_range", stored.GetDynamicRange().withinSpec},
                      {"accuracy", stored.GetAccuracy().withinSpec},
                      {"sensitivity", stored.GetSensitivity().withinSpec}};
    // The stored text and pass state are added last, on top of the reporter keys.
    return WithStoredResult(json, result);
}

nlohmann::json StoredJson(const CClassifyDisplayResult& result) {
    return WithStoredResult(ClassifyJson(result.GetValidator()), result);
}

nlohmann::json StoredJson(const CFluidicsDisplayResult& result) {
    return WithStoredResult(FluidicsJson(result.GetValidator()), result);
}

}  // namespace kxv::app
