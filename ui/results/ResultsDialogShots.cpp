// Screenshots of the results dialog from runs stored in and read back from a scratch
// validation database, so the dialog shows exactly what an operator would after a run.
#include "ui/results/ResultsDialogShots.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "platform/ui/DialogDriver.h"
#include "specs/BuiltInSpecs.h"
#include "ui/results/CValidationResultsDlg.h"

namespace {

// Sets an environment variable for its lifetime, then puts back what was there.
class ScopedEnv {
public:
    // Records whether the variable existed and its old value, so the destructor can tell a
    // variable that was set, even to an empty string, from one that was absent.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        // The last argument 1 overwrites any value already there; setenv and unsetenv are POSIX
        // calls rather than standard C++.
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }
    // Copying is deleted because each copy would restore the old value when destroyed, and the
    // later one would undo whatever was set in between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Owns what GetValidationResults hands back, so the raw pointers given to the dialog stay valid
// for as long as the StoredRun lives.
struct StoredRun {
    std::unique_ptr<CValidationInput> input;
    std::unique_ptr<COpticsDisplayResult> optics;
    std::unique_ptr<CReporterDisplayResult> reporter;
    std::unique_ptr<CClassifyDisplayResult> classify;
    std::unique_ptr<CFluidicsDisplayResult> fluidics;
};

// A full run at the high RP1 target under RevE; each procedure has one value outside the
// specification unless passing is asked for. Without classify the run stops after reporter.
StoredRun StoreRun(CKXVDataManager& manager, const COleDateTime& when, bool passing,
                   bool withClassify) {
    std::unique_ptr<CValidationSpecSet> low;
    std::unique_ptr<CValidationSpecSet> high;
    // Only the high variant is used below, to match the high RP1 target named in the input info.
    BuildBuiltInSpec("RevE", low, high);
    const COleDateTime cal2(2025, 1, 14, 16, 42, 5);
    const CKXValidationInputInfo info("jmorgan", "Operator", false, "KX100-12057", "4.0.1",
                                      CKXValidationInputInfo::eHighRP1Target, &cal2);
    // The control number and specification here match the control data that
    // RenderResultsDialogShots adds before storing any run.
    const CValidationInput input(4, info, when, "40817311", "RevE",
                                 COleDateTime(2031, 6, 30, 0, 0, 0), true, true);
    // Each Add call stores one procedure's validator against the same input; the passing flag
    // swaps a single argument per procedure.
    manager.AddOpticalResults(
        input,
        COptValidator(*high->GetOpticsSpecData(),
                      COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 5612, 3688, 3904, 16815,
                                      4.21, passing ? 5.07 : 8.62, 6.34, 612.5, 17000)));
    manager.AddFluidicsResults(
        input,
        CFluidicsValidator(*high->GetFluidicsSpecData(),
                           CFluidicsRunInfo(2000, passing ? 10 : 95,
                                            CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000)));
    manager.AddReporterResults(
        input,
        CRptValidator(*high->GetReporterSpecData(),
                      CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                       {passing ? 5.0 : 25.0, 28, 182, 2010, 5850, 16400, 30000},
                                       612.5, 17000)));
    if (withClassify) {
        manager.AddClassifyResults(
            input,
            CClassifyValidator(
                *high->GetClassifySpecData(),
                CClassifyRunInfo(
                    CClassifyRunInfo::eClassifyCompleted,
                    {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, passing ? 92.0 : 78.4}, {100, 91.2}},
                    85.3, 612.5, 17000)));
    }
    StoredRun run;
    // The run is read back by its time, the only key given here, which is why the two runs stored
    // below use different times.
    manager.GetValidationResults(when, run.input, run.optics, run.reporter, run.classify,
                                 run.fluidics);
    return run;
}

}  // namespace

void RenderResultsDialogShots(const ResultsDialogShot& shoot) {
    // Declared first so it is destroyed last: the manager is destroyed first, then the environment
    // key is restored, and only then are the scratch folder and its database file removed.
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        throw std::runtime_error("cannot create a scratch folder");
    }
    // A throwaway key, so the user's own database key is neither read nor created.
    const ScopedEnv key("KXV_DB_PASSWORD", "kxv-results-shots");
    CKXVDataManager manager(folder.filePath("KXValidationData.mdb").toStdString(), false, true);
    // The runs stored below name this control number, so it is added before any of them.
    manager.AddControlData(CKXControlNumberData(
        "40817311", "RevE", COleDateTime(2031, 6, 30, 0, 0, 0), COleDateTime(2024, 3, 4, 9, 30, 0),
        CKXControlNumberData::eStateActive));

    const StoredRun full = StoreRun(manager, COleDateTime(2025, 1, 15, 9, 12, 40), false, true);
    {
        // The block destroys this dialog before the second one is made; full is declared outside
        // the block, so the pointers the dialog borrows stay valid for its whole life.
        CValidationResultsDlg dialog(full.input.get(), full.optics.get(), full.reporter.get(),
                                     full.classify.get(), full.fluidics.get());
        dialog.show();
        shoot(dialog, "results-optics");
        kxv::ui::SelectItem(dialog, "80", "Fluidics  ");
        shoot(dialog, "results-fluidics");
        kxv::ui::SelectItem(dialog, "80", "Reporter  ");
        shoot(dialog, "results-reporter-calculated");
        kxv::ui::Check(dialog, "86", true);
        shoot(dialog, "results-reporter-raw");
        kxv::ui::SelectItem(dialog, "80", "Classify  ");
        shoot(dialog, "results-classify-efficiency");
        // Each results page keeps its own list mode, so classify is shot first in its default mode
        // and then switched, just as reporter was.
        kxv::ui::Check(dialog, "86", true);
        shoot(dialog, "results-classify-dd");
    }

    const StoredRun partial = StoreRun(manager, COleDateTime(2025, 1, 15, 11, 3, 17), true, false);
    CValidationResultsDlg dialog(partial.input.get(), partial.optics.get(), partial.reporter.get(),
                                 partial.classify.get(), partial.fluidics.get());
    dialog.show();
    shoot(dialog, "results-without-classify");
}

void RenderResultsDialogShots(const QString& outDir) {
    const QDir folder(outDir);
    // Events are processed before each grab, so layout and paint requests from the last tab or
    // mode change show in the picture.
    RenderResultsDialogShots([&folder](QWidget& dialog, const QString& name) {
        QApplication::processEvents();
        const QString path = folder.filePath(name + ".png");
        // grab renders the widget into a pixmap, and save picks the format from the .png suffix
        // and returns false when the file cannot be written.
        if (!dialog.grab().save(path)) {
            throw std::runtime_error("cannot write " + path.toStdString());
        }
    });
}
