// kxv validate: a whole validation through the validation manager, driven exactly as a host
// drives it. The selection dialog is filled from the options and confirmed through its own OK
// checks; each procedure's measurements come from a file; messages and questions appear on
// the terminal (or, with --gui, as the real dialogs). At the end the results are printed as
// the results dialog shows them, with the run's key.
#include <pwd.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QDialog>
#include <QTabBar>
#include <QTabWidget>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/Command.h"
#include "app/Measurements.h"
#include "app/QtSession.h"
#include "app/StoredRuns.h"
#include "app/ValidationDatabase.h"
#include "platform/ui/ConsoleHost.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/QtHost.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"
#include "manager/CKXVManager.h"

namespace kxv::app {

namespace {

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
};

std::string SystemUserName() {
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
        return user;
    }
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "operator";
}

// The selection dialog's radio button of each validation type.
const char* TypeRadio(const std::string& type) {
    if (type == "optics")
        return "61";
    if (type == "fluidics")
        return "1023";
    if (type == "reporter")
        return "63";
    if (type == "classify")
        return "65";
    return "67";
}

// Prints a list control as the dialog shows it: its headers, then one line per row.
void PrintList(std::ostream& out, QAbstractItemView& list) {
    const QAbstractItemModel* model = list.model();
    if (model == nullptr) {
        return;
    }
    std::string line = "    ";
    for (int c = 0; c < model->columnCount(); ++c) {
        line += (c ? " | " : "") + model->headerData(c, Qt::Horizontal).toString().toStdString();
    }
    out << line << "\n";
    for (int r = 0; r < model->rowCount(); ++r) {
        line = "    ";
        for (int c = 0; c < model->columnCount(); ++c) {
            line += (c ? " | " : "") + model->index(r, c).data().toString().toStdString();
        }
        out << line << "\n";
    }
}

// The terminal host of this command: the selection dialog follows its script, the results
// dialog is printed page by page.
class ValidateHost : public kxv::ui::ConsoleHost {
public:
    using ConsoleHost::ConsoleHost;

    int RunModal(QDialog& dialog) override {
        if (std::string(dialog.metaObject()->className()) == "CValidationResultsDlg") {
            QueueScript([this](QDialog& shown) { PrintResults(shown); });
        }
        return ConsoleHost::RunModal(dialog);
    }

private:
    void PrintResults(QDialog& dialog) {
        std::ostream& out = std::cout;
        out << "\nValidation Results\n  Control Number: " << kxv::ui::GetText(dialog, "55") << "\n";
        QWidget& tabs = kxv::ui::FindControl(dialog, "80");
        const int count = qobject_cast<QTabWidget*>(&tabs)
                              ? qobject_cast<QTabWidget*>(&tabs)->count()
                          : qobject_cast<QTabBar*>(&tabs) ? qobject_cast<QTabBar*>(&tabs)->count()
                                                          : 0;
        for (int tab = 0; tab < count; ++tab) {
            kxv::ui::SelectItem(dialog, "80", tab);
            const QString label = qobject_cast<QTabWidget*>(&tabs)
                                      ? qobject_cast<QTabWidget*>(&tabs)->tabText(tab)
                                      : qobject_cast<QTabBar*>(&tabs)->tabText(tab);
            out << "\n"
                << label.trimmed().toStdString() << "\n  Result: " << kxv::ui::GetText(dialog, "82")
                << "\n  Date & Time: " << kxv::ui::GetText(dialog, "87") << "\n";
            auto* list = dialog.findChild<QAbstractItemView*>("83");
            QWidget& second = kxv::ui::FindControl(dialog, "86");
            if (!second.isVisibleTo(&dialog)) {
                PrintList(out, *list);
                continue;
            }
            for (const char* mode : {"85", "86"}) {
                kxv::ui::Check(dialog, mode, true);
                CString text = kxv::ui::GetText(dialog, mode);
                text.Replace("&", "");  // the mnemonic marks
                out << "  " << text << "\n";
                PrintList(out, *list);
            }
            kxv::ui::Check(dialog, "85", true);
        }
        dialog.accept();
    }
};

// On the offscreen platform Qt's notes about the desktop it lacks are noise; its errors stay.
void OnlyQtErrors(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::cerr << "kxv: " << message.toStdString() << std::endl;
    }
}

CString ProcedureName(CKXVManager::eValidationPerform procedure) {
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

// Runs the procedure the manager asks for with the file's measurements, or reports it as not
// performed when the file has none; returns whether a result was stored.
bool RunProcedure(CKXVManager& manager, CKXVManager::eValidationPerform procedure,
                  const Measurements& measurements) {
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

bool HasMeasurements(CKXVManager::eValidationPerform procedure, const Measurements& m) {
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

int RunValidate(const ValidateOptions& options) {
    if (options.yes && options.no) {
        throw UsageError("--yes and --no exclude each other");
    }
    const Measurements measurements =
        options.measurements.empty() ? Measurements() : ReadMeasurements(options.measurements);
    // Without --gui nothing is shown on a screen: the dialogs run on the offscreen platform,
    // so the command works over ssh and in scripts.
    if (!options.gui) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!HasDisplay()) {
        std::cerr << NoDisplayMessage() << "\n";
        return 1;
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
    kxv::ui::UiHost& host = options.gui ? static_cast<kxv::ui::UiHost&>(desktop) : console;
    const kxv::ui::ScopedHost installed(host);

    const std::string path = ValidationDatabasePath(options.db);
    std::unique_ptr<CKXVManager> manager = OpenValidationManager(path);

    if (!options.gui) {
        console.QueueScript([&options](QDialog& dialog) {
            kxv::ui::SetText(
                dialog, "53",
                options.user.empty() ? SystemUserName().c_str() : options.user.c_str());
            if (!options.control.empty()) {
                try {
                    kxv::ui::SelectItem(dialog, "55", options.control.c_str());
                } catch (const std::invalid_argument&) {
                    throw UsageError("control number " + options.control +
                                     " is not an active control number (see kxv controls list)");
                }
            }
            kxv::ui::Check(dialog, "1180", options.target == "high");
            kxv::ui::Check(dialog, TypeRadio(options.type), true);
            kxv::ui::Click(dialog, "1");
        });
    }
    const CKXValidationInputInfo info(
        SystemUserName().c_str(), "Unrestricted", false,
        options.serial.empty() ? GetSetting("KXV_SERIAL_NUMBER", "KX-0001")
                               : CString(options.serial.c_str()),
        "KX Validation 4.0", CKXValidationInputInfo::eLowRP1Target, nullptr);
    if (!manager->SelectValidation(nullptr, info)) {
        std::cerr << "kxv: no validation was started: the selection was not accepted\n";
        return 2;
    }
    if (!manager->ValidationStarted(CKaxUtility::GetCurrentGMTDateTime(), true)) {
        std::cerr << "kxv: the validation could not be started\n";
        return 1;
    }
    const std::string key = RunKey(manager->GetValidationLogTime());
    std::cout << "Validation " << key << " started\n";
    for (auto next = manager->GetNextValidationToPerform(); next != CKXVManager::ePerformNone;
         next = manager->GetNextValidationToPerform()) {
        std::cout << ProcedureName(next) << ": "
                  << (HasMeasurements(next, measurements) ? "running"
                                                          : "no measurements, not performed")
                  << std::endl;
        const bool stored = RunProcedure(*manager, next, measurements);
        std::cout << ProcedureName(next) << ": " << (stored ? "result stored" : "nothing stored")
                  << std::endl;
    }

    if (!manager->AreResultsValid()) {
        std::cout << "No result was judged.\nRun key: " << key << "\n";
        return 0;
    }
    std::cout << "\nValidation " << (manager->IsLastValidationPassed() ? "passed" : "failed")
              << ".\nRun key: " << key << "\n";
    if (!options.report.empty()) {
        const COleDateTime runTime = manager->GetValidationLogTime();
        manager.reset();  // one connection at a time
        CKXVDataManager::ReportOutput output;
        output.path = options.report.c_str();
        if (!OpenValidationDatabase(path)->GenerateReport(runTime, true, false, output)) {
            std::cerr << "kxv: the report was not written\n";
            return 1;
        }
    }
    return 0;
}

const bool registered = RegisterCommand({
    "validate",
    "Run a whole validation through the validation manager",
    20,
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
        sub.add_option("--measurements", options->measurements,
                       "Measurements file (JSON); a procedure missing from it is not performed");
        sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
        sub.add_option("--report", options->report, "Also write the run's report to this file");
        sub.add_flag("--yes", options->yes, "Answer every question with Yes / OK");
        sub.add_flag("--no", options->no, "Answer every question with No / Cancel");
        sub.add_flag("--gui", options->gui, "Show the real dialogs");
        return [options] { return RunValidate(*options); };
    },
});

}  // namespace

}  // namespace kxv::app
