// kxv validate: a whole validation through the validation manager, driven exactly as a host
// drives it. The selection dialog is filled from the options and confirmed through its own OK
// checks; each procedure's measurements come from a file; messages and questions appear on
// the terminal (or, with --gui, as the real dialogs). At the end the stored run is printed
// through the criteria tables, as kxv show prints it, with the run's key.
#include <pwd.h>
#include <unistd.h>

#include <QDialog>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/QtSession.h"
#include "app/ReportFiles.h"
#include "app/SelectionHost.h"
#include "app/StoredRuns.h"
#include "commands/Measurements.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "manager/CKXVManager.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/ui/ConsoleHost.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/QtHost.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"
#include "stores/CValidationDisplayResult.h"

namespace kxv::app {

namespace {

using kxv::commands::CheckClassifyRegions;
using kxv::commands::Measurements;
using kxv::commands::ReadMeasurements;

struct ValidateOptions {
    std::string type = "all";
    std::string user;
    std::string control;
    std::string target = "high";
    std::string serial;
    std::string measurements;
    std::string db;
    std::string report;
    bool yes = false;
    bool no = false;
    bool gui = false;
    ActorOptions audit;  // --reason; the actor's name is --user
};

std::string SystemUserName() {
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
        return user;
    }
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "operator";
}

// The terminal host of this command: the selection dialog follows its script; the results
// dialog is closed at once, and the stored run printed through the criteria tables instead.
class ValidateHost : public kxv::ui::ConsoleHost {
public:
    using ConsoleHost::ConsoleHost;

    // The control number the selection was confirmed with, and the database that holds it.
    void SetChosenControl(const std::string& number, const CKXVDataManager& database) {
        m_control = number;
        m_database = &database;
    }

    // Whether the manager showed the run's results (it does not after an abort).
    bool ResultsShown() const { return m_resultsShown; }

    // The expired-kit question keeps its words; the terminal adds which kit and its date, as
    // the dialog's list shows them beside the question on the desktop.
    kxv::ui::Answer MessageBox(const kxv::ui::MessageBoxSpec& spec) override {
        if (!m_control.empty() && spec.text == LoadModuleString(IDS_CONTROL_EXPIRED_CONTINUE)) {
            std::cout << ExpiryLine() << "\n";
        }
        return ConsoleHost::MessageBox(spec);
    }

    int RunModal(QDialog& dialog) override {
        if (std::string(dialog.metaObject()->className()) == "CValidationResultsDlg") {
            m_resultsShown = true;
            QueueScript([](QDialog& shown) { shown.accept(); });
        }
        return ConsoleHost::RunModal(dialog);
    }

private:
    std::string ExpiryLine() const {
        CKXControlNumberData record;
        m_database->GetControlNumberData(m_control.c_str(), record);
        const COleDateTime& date = record.GetExpirationDateTime();
        return "Control number " + Printable(m_control) +
               (date == CKaxUtility::GetDefaultDateTime()
                    ? std::string(": no expiration date")
                    : ": expiration date " +
                          date.Format(CKaxUtility::GetUniversalDateDisplayFormat()).str());
    }

    std::string m_control;
    const CKXVDataManager* m_database = nullptr;
    bool m_resultsShown = false;
};

// On the offscreen platform Qt's notes about the desktop it lacks are noise; its errors stay.
void OnlyQtErrors(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::cerr << "kxv: " << message.toStdString() << std::endl;
    }
}

using Perform = CKXVManager::eValidationPerform;

const char* ProcedureName(Perform procedure) {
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

// The procedures a validation type selects, in the order a full validation runs them.
std::vector<Perform> SelectedProcedures(const std::string& type) {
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

// Runs the procedure the manager asks for with the file's measurements, or reports it as not
// performed when the file has none; returns whether a result was stored.
bool RunProcedure(CKXVManager& manager, Perform procedure, const Measurements& measurements) {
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

bool HasMeasurements(Perform procedure, const Measurements& m) {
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
bool StoredResult(const StoredRun& run, Perform procedure, std::string& text, long& passState) {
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
    std::unique_ptr<CValidationSpecSet> sets[] = {std::unique_ptr<CValidationSpecSet>(low),
                                                  std::unique_ptr<CValidationSpecSet>(highSet)};
    return std::move(sets[high ? 1 : 0]);
}

// Why the manager could not complete a procedure and did not move on.
std::string StuckReason(CKXVManager& manager, const CValidationInput& input, bool high,
                        const std::string& shown) {
    if (!shown.empty()) {
        return shown;
    }
    if (!SpecSetOf(manager, input, high)) {
        return "the specification \"" + Printable(input.GetSpecification().str()) + "\" has no " +
               (high ? "High" : "Low") + " RP1 target variant";
    }
    return "the validation manager did not complete the procedure";
}

void CheckNames(const ValidateOptions& options) {
    CheckName("user name", options.user.empty() ? SystemUserName() : options.user);
    CheckName("control number", options.control);
    CheckName("serial number", options.serial);
}

int RunValidate(const ValidateOptions& options) {
    if (options.yes && options.no) {
        throw UsageError("--yes and --no exclude each other");
    }
    CheckNames(options);
    // A report that could not be written after the run would leave the run without it.
    CheckWorkbookFile("--report", options.report, false);
    const Measurements measurements =
        options.measurements.empty() ? Measurements() : ReadMeasurements(options.measurements);
    // Without --gui nothing is shown on a screen: the dialogs run on the offscreen platform,
    // so the command works over ssh and in scripts.
    if (!options.gui) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!HasDisplay()) {
        std::cerr << NoDisplayMessage() << "\n";
        return kExitFailure;
    }
    if (!options.gui) {
        qInstallMessageHandler(OnlyQtErrors);
    }
    const QtSession session;

    const kxv::ui::ConsoleHost::Preset preset = options.yes  ? kxv::ui::ConsoleHost::Preset::Yes
                                                : options.no ? kxv::ui::ConsoleHost::Preset::No
                                                             : kxv::ui::ConsoleHost::Preset::Ask;
    ValidateHost console(std::cin, std::cout, preset);
    kxv::ui::QtHost desktop;
    RecordingHost host(options.gui ? static_cast<kxv::ui::UiHost&>(desktop) : console);
    const kxv::ui::ScopedHost installed(host);

    // In CFR mode the operator is an account, signed in before anything is started; the
    // operator of the run's audit trail entries is the user the run is made for.
    // One connection serves the whole command: the sign-in, the run, the verdict and the report.
    const ActorOptions who{options.user, options.audit.reason, ""};
    const Session opening = MakeSession(options.db, who);
    std::unique_ptr<CKXVDataManager> opened =
        OpenValidationDatabase(opening, NamedActor(opening.caller));
    const kxv::accounts::Actor actor = SignInOperator(*opened, opening);
    const auto manager = std::make_unique<CKXVManager>(std::move(opened));
    CKXVDataManager& database = manager->GetDataManager();

    const SelectionChoice choice{actor.SignedIn()       ? actor.User()
                                 : options.user.empty() ? SystemUserName()
                                                        : options.user,
                                 options.control, options.target, options.type};
    if (options.gui) {
        host.FillSelectionWith([&options, choice](QDialog& dialog) {
            try {
                FillSelection(dialog, choice);
            } catch (const std::invalid_argument&) {
                // The operator chooses in the dialog itself.
                std::cerr << "kxv: control number " << Printable(options.control)
                          << " is not an active control number; choose one in the dialog\n";
            }
        });
    } else {
        console.QueueScript([&options, &console, &database, choice](QDialog& dialog) {
            try {
                FillSelection(dialog, choice);
            } catch (const std::invalid_argument&) {
                throw UsageError("control number " + Printable(options.control) +
                                 " is not an active control number (see kxv controls list)");
            }
            if (kxv::ui::GetText(dialog, "55").IsEmpty()) {
                throw UsageError(
                    "no control number is active (see kxv controls list and controls activate)");
            }
            console.SetChosenControl(kxv::ui::GetText(dialog, "55").str(), database);
            kxv::ui::Click(dialog, "1");
        });
    }
    // In CFR mode the run carries the account's role as its access level, and CFR on.
    const CKXValidationInputInfo info(
        actor.SignedIn() ? actor.User().c_str() : SystemUserName().c_str(),
        actor.SignedIn() ? actor.Role().c_str() : "Unrestricted", actor.SignedIn(),
        options.serial.empty() ? GetSetting("KXV_SERIAL_NUMBER", "KX-0001")
                               : CString(options.serial.c_str()),
        "KX Validation 4.0", CKXValidationInputInfo::eLowRP1Target, nullptr);
    if (!manager->SelectValidation(nullptr, info)) {
        const std::string shown = host.TakeErrors();
        if (!shown.empty()) {
            std::cerr << "kxv: no validation was started: " << Printable(shown) << "\n";
            return kExitFailure;
        }
        std::cerr << "kxv: no validation was started: the selection was not accepted\n";
        return kExitBadInput;
    }
    const CValidationInput& input = *manager->GetValidationInput();
    CheckName("user name", input.GetUserName().str());
    if (measurements.classify) {
        const bool useHigh = input.GetInputInfo()->IsPrevRP1TargetHigh();
        if (const auto set = SpecSetOf(*manager, input, useHigh)) {
            CheckClassifyRegions(measurements, *set->GetClassifySpecData(), options.measurements);
        }
    }
    if (!manager->ValidationStartedAtFreeKey()) {
        const std::string shown = host.TakeErrors();
        std::cerr << "kxv: the validation could not be started"
                  << (shown.empty() ? "" : ": " + Printable(shown)) << "\n";
        return kExitFailure;
    }
    const std::string key = RunKey(manager->GetValidationLogTime());
    std::cout << "Validation " << key << " started\n";
    std::map<Perform, ProcedureOutcome> outcomes;
    for (auto next = manager->GetNextValidationToPerform(); next != CKXVManager::ePerformNone;
         next = manager->GetNextValidationToPerform()) {
        const bool measured = HasMeasurements(next, measurements);
        std::cout << ProcedureName(next) << ": "
                  << (measured ? "running" : "no measurements, not performed") << std::endl;
        host.TakeErrors();
        const bool stored = RunProcedure(*manager, next, measurements);
        ProcedureOutcome& outcome = outcomes[next];
        outcome.attempted = measured;
        outcome.error = host.TakeErrors();
        std::cout << ProcedureName(next) << ": " << (stored ? "result stored" : "nothing stored")
                  << std::endl;
        if (manager->GetNextValidationToPerform() == next) {
            // The manager neither completed the procedure nor moved on: asking again would
            // only get the same answer.
            std::cerr << "kxv: run " << key << " stopped at " << ProcedureName(next) << ": "
                      << Printable(StuckReason(*manager, input,
                                               input.GetInputInfo()->IsPrevRP1TargetHigh(),
                                               outcome.error))
                      << "\n";
            return kExitFailure;
        }
    }

    // The verdict comes from what the database holds, not from what was meant to be stored.
    const COleDateTime runTime = manager->GetValidationLogTime();
    StoredRun run;
    database.GetValidationResults(runTime, run.input, run.optics, run.reporter, run.classify,
                                  run.fluidics);
    if (!options.gui && console.ResultsShown() && run.input) {
        std::cout << "\nValidation Results\n  Control Number: "
                  << CValidationDisplayResult(*run.input).GetFormattedControlKitID() << "\n";
        PrintStoredRun(std::cout, run, false);
    }
    std::vector<std::string> failures;
    std::string notStored;  // the first failure to store a result: the command's, not a verdict
    for (const Perform procedure : SelectedProcedures(options.type)) {
        std::string text;
        long passState = 0;
        const ProcedureOutcome& outcome = outcomes[procedure];
        if (StoredResult(run, procedure, text, passState)) {
            if (passState != 1) {
                failures.push_back(std::string(ProcedureName(procedure)) + ": " + text);
            }
        } else if (outcome.attempted && !outcome.error.empty()) {
            failures.push_back(std::string(ProcedureName(procedure)) +
                               ": not stored: " + outcome.error);
            if (notStored.empty()) {
                notStored = failures.back();
            }
        } else {
            failures.push_back(std::string(ProcedureName(procedure)) + ": not performed");
        }
    }
    std::cout << "\nValidation " << (failures.empty() ? "passed" : "failed") << ".\n";
    for (const std::string& failure : failures) {
        std::cout << "  " << Printable(failure) << "\n";
    }
    std::cout << "Run key: " << key << "\n";
    if (!notStored.empty()) {
        std::cerr << "kxv: run " << key << " is not whole: " << Printable(notStored) << "\n";
        return kExitFailure;
    }
    if (!options.report.empty()) {
        CKXVDataManager::ReportOutput output;
        output.path = options.report.c_str();
        if (!database.GenerateReport(runTime, true, false, output)) {
            std::cerr << "kxv: the report was not written\n";
            return kExitFailure;
        }
    }
    return failures.empty() ? kExitSuccess : kExitNo;
}

}  // namespace

Command ValidateCommand() {
    return {
        "validate",
        "Run a whole validation through the validation manager",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<ValidateOptions>();
            sub.add_option("--type", options->type, "Validation type")
                ->check(CLI::IsMember({"all", "optics", "fluidics", "reporter", "classify"}))
                ->capture_default_str();
            sub.add_option("--user", options->user, "User name (default: the system user)");
            sub.add_option("--control", options->control,
                           "Control number (default: the one last used on this instrument)");
            sub.add_option("--target", options->target, "RP1 target of the instrument")
                ->check(CLI::IsMember({"low", "high"}))
                ->capture_default_str();
            sub.add_option("--serial", options->serial,
                           "Instrument serial number (default: KXV_SERIAL_NUMBER or KX-0001)");
            sub.add_option(
                "--measurements", options->measurements,
                "Measurements file (JSON); a procedure missing from it is not performed");
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            sub.add_option("--report", options->report, "Also write the run's report to this file");
            sub.add_flag("--yes", options->yes, "Answer every question with Yes / OK");
            sub.add_flag("--no", options->no, "Answer every question with No / Cancel");
            sub.add_flag("--gui", options->gui, "Show the real dialogs");
            AddAuditOptions(sub, options->audit, false);
            return [options] { return RunValidate(*options); };
        },
    };
}

}  // namespace kxv::app
