// Running a whole validation through the validation manager.
#include "commands/Validation.h"

#include <map>
#include <utility>

#include "commands/Names.h"
#include "commands/ReportFiles.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "platform/utility/Settings.h"
#include "stores/AuditTrail.h"
#include "stores/ExpiredControl.h"

namespace kxv::commands {

namespace {

// Runs the procedure the manager asks for with the file's measurements, or reports it as not
// performed when the file has none; returns whether a result was stored.
bool RunProcedure(CKXVManager& manager, Procedure procedure, const Measurements& measurements) {
    // Each case hands the manager the file's measurements for that procedure, or a
    // default-constructed run info when the file has none, so the manager still gets an answer and
    // can move on. A procedure value outside the four stores nothing and returns false.
    switch (procedure) {
        case CKXVManager::ePerformOptics:
            return manager.OnOpticalValidationCompleted(
                measurements.optics.value_or(COpticalRunInfo()));
        case CKXVManager::ePerformFluidics:
            return manager.OnFluidicsValidationCompleted(
                measurements.fluidics.value_or(CFluidicsRunInfo()));
        case CKXVManager::ePerformReporter:
            return manager.OnReporterValidationCompleted(
                measurements.reporter.value_or(CReporterRunInfo()));
        case CKXVManager::ePerformClassify:
            return manager.OnClassifyValidationCompleted(
                measurements.classify.value_or(CClassifyRunInfo()));
        default:
            return false;
    }
}

// Follows RunProcedure's cases: true only when the measurements file held data for the procedure.
// RunProcedures keeps this as whether the procedure was attempted.
bool HasMeasurements(Procedure procedure, const Measurements& m) {
    switch (procedure) {
        case CKXVManager::ePerformOptics:
            return m.optics.has_value();
        case CKXVManager::ePerformFluidics:
            return m.fluidics.has_value();
        case CKXVManager::ePerformReporter:
            return m.reporter.has_value();
        case CKXVManager::ePerformClassify:
            return m.classify.has_value();
        default:
            return false;
    }
}

// What became of one selected procedure: its stored result, or why there is none.
struct ProcedureOutcome {
    bool attempted = false;  // the manager was handed the procedure's measurements
    std::string error;       // what the manager showed while it stored nothing
};

// The stored result text and pass state of a procedure of the run read back; false when the
// run has no result of it.
bool StoredResult(const StoredRun& run, Procedure procedure, std::string& text, long& passState) {
    // Serves any of the four optional results: an empty one leaves text and passState untouched
    // and gives false.
    auto take = [&](const auto& result) {
        if (!result) {
            return false;
        }
        text = result->GetResult().str();
        passState = result->GetRecord().GetPassState();
        return true;
    };
    switch (procedure) {
        case CKXVManager::ePerformOptics:
            return take(run.optics);
        case CKXVManager::ePerformFluidics:
            return take(run.fluidics);
        case CKXVManager::ePerformReporter:
            return take(run.reporter);
        case CKXVManager::ePerformClassify:
            return take(run.classify);
        default:
            return false;
    }
}

// The High or Low RP1 target variant of the input's specification; null when there is none.
std::unique_ptr<CValidationSpecSet> SpecSetOf(CKXVManager& manager, const CValidationInput& input,
                                              bool high) {
    CValidationSpecSet* low = nullptr;
    CValidationSpecSet* highSet = nullptr;
    manager.GetSpecificationData(input.GetSpecification(), low, highSet);
    // Both pointers go into unique_ptrs, so the variant not returned is deleted when the function
    // returns; a null pointer gives a null result. Example: high true returns sets[1], the High
    // set, and frees the Low one.
    std::unique_ptr<CValidationSpecSet> sets[] = {std::unique_ptr<CValidationSpecSet>(low),
                                                  std::unique_ptr<CValidationSpecSet>(highSet)};
    return std::move(sets[high ? 1 : 0]);
}

// Why the manager could not complete a procedure and did not move on.
std::string StuckReason(CKXVManager& manager, const CValidationInput& input, bool high,
                        const std::string& shown) {
    // A message the manager showed wins. Only when it showed none is the variant looked up: a
    // specification "S1" with no High set gives the specification "S1" has no High RP1 target
    // variant.
    if (!shown.empty()) {
        return shown;
    }
    if (!SpecSetOf(manager, input, high)) {
        return "the specification \"" + Printable(input.GetSpecification().str()) + "\" has no " +
               (high ? "High" : "Low") + " RP1 target variant";
    }
    return "the validation manager did not complete the procedure";
}

}  // namespace

// Only the four exact names select one procedure; "all" and every other string, a misspelling
// included, select all four.
std::vector<Procedure> SelectedProcedures(const std::string& type) {
    if (type == "optics")
        return {CKXVManager::ePerformOptics};
    if (type == "fluidics")
        return {CKXVManager::ePerformFluidics};
    if (type == "reporter")
        return {CKXVManager::ePerformReporter};
    if (type == "classify")
        return {CKXVManager::ePerformClassify};
    return {CKXVManager::ePerformOptics, CKXVManager::ePerformFluidics,
            CKXVManager::ePerformReporter, CKXVManager::ePerformClassify};
}

const char* ProcedureName(Procedure procedure) {
    switch (procedure) {
        case CKXVManager::ePerformOptics:
            return "Optics";
        case CKXVManager::ePerformReporter:
            return "Reporter";
        case CKXVManager::ePerformClassify:
            return "Classify";
        case CKXVManager::ePerformFluidics:
            return "Fluidics";
        default:
            return "";
    }
}

std::string SystemUserName() {
    return kxv::audit::SystemUserName();
}

Measurements CheckValidationRequest(const ValidationRequest& request) {
    // An empty user is checked as the system user name, the same fallback SelectionUser and
    // OperatorInfo use.
    CheckName("user name", request.user.empty() ? SystemUserName() : request.user);
    CheckName("control number", request.control);
    CheckName("serial number", request.serial);
    CheckWorkbookFile("--report", request.report, false);
    // No measurements file gives empty Measurements, so every procedure later reads as not
    // performed.
    return request.measurements.empty() ? Measurements() : ReadMeasurements(request.measurements);
}

OpenedValidation OpenValidation(const Session& session) {
    // The operator of the run's audit trail entries is the user the run is made for; in CFR
    // mode an account, signed in before anything is started.
    std::unique_ptr<CKXVDataManager> opened =
        OpenValidationDatabase(session, NamedActor(session.caller));
    // The database was opened as the named actor, so changes made while opening are made as that
    // actor. Only then is the operator signed in on it, and the data manager handed to the new
    // CKXVManager.
    OpenedValidation validation;
    validation.actor = SignInOperator(*opened, session);
    validation.manager = std::make_unique<CKXVManager>(std::move(opened));
    return validation;
}

std::string SelectionUser(const kxv::accounts::Actor& actor, const ValidationRequest& request) {
    if (actor.SignedIn()) {
        return actor.User();
    }
    return request.user.empty() ? SystemUserName() : request.user;
}

CKXValidationInputInfo OperatorInfo(const kxv::accounts::Actor& actor,
                                    const ValidationRequest& request) {
    // When nobody is signed in, the info carries the system user, the access level "Unrestricted"
    // and CFR off; a signed-in actor gives its user and role and CFR on. An empty serial falls
    // back to the KXV_SERIAL_NUMBER setting, with KX-0001 as its default.
    return CKXValidationInputInfo(
        actor.SignedIn() ? actor.User().c_str() : SystemUserName().c_str(),
        actor.SignedIn() ? actor.Role().c_str() : "Unrestricted", actor.SignedIn(),
        request.serial.empty() ? GetSetting("KXV_SERIAL_NUMBER", "KX-0001")
                               : CString(request.serial.c_str()),
        "KX Validation 4.0", CKXValidationInputInfo::eLowRP1Target, nullptr);
}

void CheckSelection(CKXVManager& manager, const Measurements& measurements,
                    const std::string& file) {
    const CValidationInput& input = *manager.GetValidationInput();
    // The name is taken from the manager's input after the selection, not from the request.
    CheckName("user name", input.GetUserName().str());
    if (measurements.classify) {
        // Regions are checked only when the file has classify measurements and the specification
        // has the variant the previous RP1 target picks; with no such variant nothing is checked
        // here.
        const bool useHigh = input.GetInputInfo()->IsPrevRP1TargetHigh();
        if (const auto set = SpecSetOf(manager, input, useHigh)) {
            CheckClassifyRegions(measurements, *set->GetClassifySpecData(), file);
        }
    }
}

std::optional<std::string> ExpiredControlReason(CKXVManager& manager,
                                                const kxv::accounts::Actor& actor,
                                                const ValidationRequest& request) {
    const CValidationInput& input = *manager.GetValidationInput();
    const std::optional<COleDateTime> expired =
        kxv::store::ExpiredControlNeedingReason(manager.GetDataManager().GetDatabase(), input);
    // A control that needs no reason gives nullopt, even when the actor gave a reason.
    if (!expired) {
        return std::nullopt;
    }
    // A --reason from the actor is used without asking. Otherwise request.ask is tried; without an
    // ask function the answer is empty and the request is refused.
    if (kxv::store::IsReasonGiven(actor.Reason())) {
        return actor.Reason();
    }
    const std::string expiredText =
        kxv::store::ExpiredControlText(Printable(input.GetControlNumber().str()), *expired);
    const std::string reason =
        request.ask ? request.ask("Reason to validate with " + expiredText + ": ") : "";
    if (!kxv::store::IsReasonGiven(reason)) {
        throw UsageError(expiredText + ": in CFR mode a validation with it needs --reason");
    }
    // An answered reason passes the same name check as other request text before it is returned.
    CheckName("reason", reason);
    return reason;
}

ValidationVerdict RunProcedures(CKXVManager& manager, const Measurements& measurements,
                                const std::string& type, const ValidationProgress& progress) {
    const CValidationInput& input = *manager.GetValidationInput();
    ValidationVerdict verdict;
    std::map<Procedure, ProcedureOutcome> outcomes;
    for (auto next = manager.GetNextValidationToPerform(); next != CKXVManager::ePerformNone;
         next = manager.GetNextValidationToPerform()) {
        const bool measured = HasMeasurements(next, measurements);
        // takeShown is called once before the procedure to discard anything the UI host showed
        // earlier, so the second call returns only what this procedure produced.
        progress.running(next, measured);
        progress.takeShown();
        const bool stored = RunProcedure(manager, next, measurements);
        ProcedureOutcome& outcome = outcomes[next];
        // attempted means measurements existed, not that anything was stored; error is whatever
        // was shown during the call.
        outcome.attempted = measured;
        outcome.error = progress.takeShown();
        progress.done(next, stored);
        // When the manager asks for the same procedure right after running it, the loop ends with
        // stopped set and nothing is read back, so verdict.run stays as default-constructed.
        if (manager.GetNextValidationToPerform() == next) {
            // The manager neither completed the procedure nor moved on: asking again would
            // only get the same answer.
            verdict.stopped =
                std::string(ProcedureName(next)) + ": " +
                Printable(StuckReason(manager, input, input.GetInputInfo()->IsPrevRP1TargetHigh(),
                                      outcome.error));
            return verdict;
        }
    }

    // The verdict comes from what the database holds, not from what was meant to be stored.
    StoredRun& run = verdict.run;
    // The results are read by the manager's log time of this run, so the verdict reflects whatever
    // the database kept under that time.
    run.dateTime = manager.GetValidationLogTime();
    manager.GetDataManager().GetValidationResults(run.dateTime, run.input, run.optics, run.reporter,
                                                  run.classify, run.fluidics);
    verdict.expiredControl =
        kxv::store::ExpiredControlMarkOf(manager.GetDataManager().GetDatabase(), run.dateTime);
    // Only the type's selected procedures are judged. A selected one the manager never asked for
    // gets a default outcome from the map's operator[] and reads as not performed.
    for (const Procedure procedure : SelectedProcedures(type)) {
        std::string text;
        long passState = 0;
        const ProcedureOutcome& outcome = outcomes[procedure];
        if (StoredResult(run, procedure, text, passState)) {
            // Any pass state other than 1 counts as a failure, reported with the stored result
            // text.
            if (passState != 1) {
                verdict.failures.push_back(std::string(ProcedureName(procedure)) + ": " + text);
            }
        } else if (outcome.attempted && !outcome.error.empty()) {
            verdict.failures.push_back(std::string(ProcedureName(procedure)) +
                                       ": not stored: " + outcome.error);
            if (verdict.notStored.empty()) {
                verdict.notStored = verdict.failures.back();
            }
        } else {
            verdict.failures.push_back(std::string(ProcedureName(procedure)) + ": not performed");
        }
    }
    return verdict;
}

}  // namespace kxv::commands
