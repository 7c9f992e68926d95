// kxv validate: a whole validation through the validation manager, driven exactly as a host
// drives it. The selection dialog is filled from the options and confirmed through its own OK
// checks; each procedure's measurements come from a file; messages and questions appear on
// the terminal (or, with --gui, as the real dialogs). At the end the stored run is printed
// through the criteria tables, as kxv show prints it, with the run's key.

#include <unistd.h>

#include <QDialog>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/QtSession.h"
#include "app/SelectionHost.h"
#include "app/ServiceCalls.h"
#include "app/StoredRuns.h"
#include "commands/Measurements.h"
#include "commands/Names.h"
#include "commands/Validation.h"
#include "commands/ValidationDatabase.h"
#include "manager/CKXVManager.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/ui/ConsoleHost.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/QtHost.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"
#include "platform/utility/UserInput.h"
#include "stores/CValidationDisplayResult.h"

namespace kxv::app {

namespace {

using kxv::commands::CheckSelection;
using kxv::commands::CheckValidationRequest;
using kxv::commands::ExpiredControlReason;
using kxv::commands::Measurements;
using kxv::commands::OpenedValidation;
using kxv::commands::OpenValidation;
using kxv::commands::OperatorInfo;
using kxv::commands::Procedure;
using kxv::commands::ProcedureName;
using kxv::commands::RunProcedures;
using kxv::commands::SelectionUser;
using kxv::commands::ValidationProgress;
using kxv::commands::ValidationRequest;
using kxv::commands::ValidationVerdict;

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

int RunValidate(const ValidateOptions& options) {
    if (options.yes && options.no) {
        throw UsageError("--yes and --no exclude each other");
    }
    ValidationRequest request{options.type,   options.user,       options.control,
                              options.target, options.serial,     options.measurements,
                              options.report, /* ask: below */ {}};
    if (kxv::InputIsTerminal()) {
        request.ask = [](const std::string& question) {
            std::cout << question << std::flush;
            std::string answer;
            kxv::ReadInputLine(answer, false);
            return answer;
        };
    }
    const Measurements measurements = CheckValidationRequest(request);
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

    // One connection serves the whole command: the sign-in, the run, the verdict and the report.
    const OpenedValidation opened =
        OpenValidation(MakeSession(options.db, {options.user, options.audit.reason, ""}));
    CKXVManager& manager = *opened.manager;
    CKXVDataManager& database = manager.GetDataManager();

    const SelectionChoice choice{SelectionUser(opened.actor, request), options.control,
                                 options.target, options.type};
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
    if (!manager.SelectValidation(nullptr, OperatorInfo(opened.actor, request))) {
        const std::string shown = host.TakeErrors();
        if (!shown.empty()) {
            std::cerr << "kxv: no validation was started: " << Printable(shown) << "\n";
            return kExitFailure;
        }
        std::cerr << "kxv: no validation was started: the selection was not accepted\n";
        return kExitBadInput;
    }
    CheckSelection(manager, measurements, options.measurements);
    const std::optional<std::string> expiredControlReason =
        ExpiredControlReason(manager, opened.actor, request);
    if (!manager.ValidationStartedAtFreeKey(expiredControlReason)) {
        const std::string shown = host.TakeErrors();
        std::cerr << "kxv: the validation could not be started"
                  << (shown.empty() ? "" : ": " + Printable(shown)) << "\n";
        return kExitFailure;
    }
    const std::string key = RunKey(manager.GetValidationLogTime());
    std::cout << "Validation " << key << " started\n";
    ValidationProgress progress;
    progress.running = [](Procedure procedure, bool measured) {
        std::cout << ProcedureName(procedure) << ": "
                  << (measured ? "running" : "no measurements, not performed") << std::endl;
    };
    progress.done = [](Procedure procedure, bool stored) {
        std::cout << ProcedureName(procedure) << ": "
                  << (stored ? "result stored" : "nothing stored") << std::endl;
    };
    progress.takeShown = [&host] { return host.TakeErrors(); };
    const ValidationVerdict verdict = RunProcedures(manager, measurements, options.type, progress);
    if (!verdict.stopped.empty()) {
        std::cerr << "kxv: run " << key << " stopped at " << verdict.stopped << "\n";
        return kExitFailure;
    }

    const StoredRun& run = verdict.run;
    if (!options.gui && console.ResultsShown() && run.input) {
        std::cout << "\nValidation Results\n  Control Number: "
                  << CValidationDisplayResult(*run.input).GetFormattedControlKitID() << "\n";
        PrintStoredRun(std::cout, run, false);
    }
    std::cout << "\nValidation " << (verdict.failures.empty() ? "passed" : "failed") << "."
              << (verdict.expiredControl.empty() ? "" : " " + verdict.expiredControl + ".") << "\n";
    for (const std::string& failure : verdict.failures) {
        std::cout << "  " << Printable(failure) << "\n";
    }
    std::cout << "Run key: " << key << "\n";
    if (!verdict.notStored.empty()) {
        std::cerr << "kxv: run " << key << " is not whole: " << Printable(verdict.notStored)
                  << "\n";
        return kExitFailure;
    }
    if (!options.report.empty()) {
        CKXVDataManager::ReportOutput output;
        output.path = options.report.c_str();
        if (!database.GenerateReport(run.dateTime, true, false, output)) {
            std::cerr << "kxv: the report was not written\n";
            return kExitFailure;
        }
    }
    return verdict.failures.empty() ? kExitSuccess : kExitNo;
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
            ReadsFile(sub.add_option(
                "--measurements", options->measurements,
                "Measurements file (JSON); a procedure missing from it is not performed"));
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            WritesFile(sub.add_option("--report", options->report,
                                      "Also write the run's report to this file"));
            sub.add_flag("--yes", options->yes, "Answer every question with Yes / OK");
            sub.add_flag("--no", options->no, "Answer every question with No / Cancel");
            sub.add_flag("--gui", options->gui, "Show the real dialogs");
            AddAuditOptions(sub, options->audit, false);
            return [options] { return RunValidate(*options); };
        },
    };
}

}  // namespace kxv::app
