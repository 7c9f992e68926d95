// kxv_screenshots OUTDIR: renders every dialog of the module offscreen into PNG files, one per
// dialog and per page or tab, filled with realistic data, so a person can look them over.
// A new dialog joins by adding one function to kDialogs.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "datamanager/CKXVDataManager.h"
#include "input/CKXValidationInputInfo.h"
#include "platform/ui/DialogDriver.h"
#include "platform/utility/CKaxUtility.h"
#include "specs/BuiltInSpecs.h"
#include "ui/CAddControlNumbersDlg.h"
#include "ui/CSpecsPropertySheet.h"
#include "ui/CValidationDlg.h"
#include "ui/results/ResultsDialogShots.h"
#include "ui/trend/TrendDialog.h"

namespace {

// Saves what a dialog shows into the output folder.
class Camera {
public:
    explicit Camera(const QDir& folder) : m_folder(folder) {}

    // Brings the dialog up to date on screen and saves it as NAME.png; throws on failure.
    void Shoot(QWidget& dialog, QString name) {
        QApplication::processEvents();
        name.replace(' ', '-');
        const QString path = m_folder.filePath(name + ".png");
        if (!dialog.grab().save(path)) {
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        std::printf("%s\n", qPrintable(path));
    }

private:
    QDir m_folder;
};

QString Lower(const QString& text) {
    return text.toLower().replace(' ', '-');
}

// The specifications sheet: every page and every variant tab of a two-variant and a
// high-only specification.
void ShootSpecsSheet(Camera& camera) {
    for (const char* name : {"RevE", "Spec 3.0"}) {
        std::unique_ptr<CValidationSpecSet> low;
        std::unique_ptr<CValidationSpecSet> high;
        BuildBuiltInSpec(name, low, high);
        CString title;
        title.Format("%s Specifications", name);
        CSpecsPropertySheet sheet(name, low.get(), high.get(), title);
        sheet.show();
        auto& pages = dynamic_cast<QTabWidget&>(kxv::ui::FindControl(sheet, "12320"));
        for (int page = 0; page < pages.count(); ++page) {
            kxv::ui::SelectItem(sheet, "12320", page);
            auto* variants = pages.widget(page)->findChild<QTabWidget*>();
            for (int tab = 0; tab < variants->count(); ++tab) {
                kxv::ui::SelectItem(sheet, variants->objectName().toStdString().c_str(), tab);
                camera.Shoot(sheet, QString("specs-%1-%2-%3")
                                        .arg(name, Lower(pages.tabText(page)),
                                             Lower(variants->tabText(tab))));
            }
        }
    }
}

// A scratch validation database with the default control number and a few kits, some active,
// one without an expiration date.
class ScratchDatabase {
public:
    ScratchDatabase() {
        if (!m_folder.isValid()) {
            throw std::runtime_error("cannot create a scratch folder");
        }
        // A throwaway key, so the user's own database key is neither read nor created.
        setenv("KXV_DB_PASSWORD", "kxv-screenshots", 1);
        m_manager = std::make_unique<CKXVDataManager>(
            m_folder.filePath("KXValidationData.mdb").toStdString(), false, true);
        const COleDateTime added(2024, 3, 4, 9, 30, 0);
        const struct {
            const char* number;
            const char* spec;
            COleDateTime expires;
            bool active;
        } kits[] = {
            {"40817311", "RevE", COleDateTime(2031, 6, 30, 0, 0, 0), true},
            {"40817298", "RevE", COleDateTime(2030, 11, 15, 0, 0, 0), true},
            {"40816904", "RevD", COleDateTime(2023, 2, 28, 0, 0, 0), false},
            {"40816577", "RevD", CKaxUtility::GetDefaultDateTime(), false},
            {"40815120", "RevC", COleDateTime(2022, 8, 31, 0, 0, 0), false},
        };
        for (const auto& kit : kits) {
            m_manager->AddControlData(
                CKXControlNumberData(kit.number, kit.spec, kit.expires, added,
                                     kit.active ? CKXControlNumberData::eStateActive
                                                : CKXControlNumberData::eStateInactive));
        }
    }

    CKXVDataManager* Manager() { return m_manager.get(); }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<CKXVDataManager> m_manager;
};

// The selection dialog as an operator meets it: a user name, the last calibration, an active
// control number with its expiration date, and every validation type offered.
void ShootValidationDialog(Camera& camera) {
    ScratchDatabase database;
    const COleDateTime cal2(2025, 1, 14, 16, 42, 5);
    const CKXValidationInputInfo info("jmorgan", "Operator", false, "KX100-12057", "4.0.1",
                                      CKXValidationInputInfo::eLowRP1Target, &cal2);
    CValidationDlg dialog(database.Manager(), &info);
    dialog.show();
    camera.Shoot(dialog, "validation");
    kxv::ui::Check(dialog, "1180", true);
    kxv::ui::Check(dialog, "1023", true);
    camera.Shoot(dialog, "validation-high-target-fluidics");
}

// The Add/Remove dialog with rows in both lists and one picked.
void ShootAddControlNumbersDialog(Camera& camera) {
    ScratchDatabase database;
    CAddControlNumbersDlg dialog(database.Manager());
    dialog.show();
    kxv::ui::SelectItem(dialog, "1116", "40816904");
    camera.Shoot(dialog, "add-remove-control-numbers");
}

// The offscreen platform notes each window it cannot resize for a window manager; that is no
// news when rendering, and would bury the list of files written.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!text.contains(QStringLiteral("propagateSizeHints"))) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
}

// The trend dialog on a month of daily RP1 CV values: in control, then a warning and three
// rejections.
void ShootTrendDialog(Camera& camera) {
    const auto loader = [](const kxv::ui::TrendDialog::Request& request, kxv::trend::Series& series,
                           std::string&) {
        const double tail[] = {2.4, 0.3, 3.3, 2.2, -2.6, 0.4, -0.2, 0.6};
        std::vector<kxv::trend::Point> points;
        for (int day = 0; day < 30; ++day) {
            const double z = day < 22 ? ((day * 7) % 5 - 2) * 0.45 : tail[day - 22];
            points.push_back({COleDateTime(2026, 11, 1 + day, 9, 30, 0).m_dt, 6.2 + 0.21 * z});
        }
        series.metric = request.metric;
        series.controlNumber = "9999991";
        series.target = "High";
        series.specification = "RevE";
        series.instrument = "KX-0001";
        kxv::trend::JudgeSeries(
            points, kxv::trend::BaselineChoice(),
            kxv::trend::Limits{kxv::trend::Limit{4.0, true}, kxv::trend::Limit{10.0, true}},
            series);
        return true;
    };
    kxv::ui::TrendDialog::Request request;
    request.metric = "optics.rp1_cv";
    kxv::ui::TrendDialog dialog(loader, request);
    dialog.show();
    camera.Shoot(dialog, "trend dialog");
}

const struct {
    const char* name;
    void (*shoot)(Camera&);
} kDialogs[] = {
    {"specifications sheet", ShootSpecsSheet},
    {"validation selection dialog", ShootValidationDialog},
    {"control numbers dialog", ShootAddControlNumbersDialog},
    {"validation results dialog",
     [](Camera& camera) {
         RenderResultsDialogShots(
             [&camera](QWidget& dialog, const QString& name) { camera.Shoot(dialog, name); });
     }},
    {"trend dialog", ShootTrendDialog},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxv_screenshots OUTDIR\n");
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    qInstallMessageHandler(QuietOffscreenNotes);
    QApplication app(argc, argv);
    QDir folder;
    if (!folder.mkpath(QString::fromLocal8Bit(argv[1])) ||
        !folder.cd(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "kxv_screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    Camera camera(folder);
    for (const auto& dialog : kDialogs) {
        try {
            dialog.shoot(camera);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kxv_screenshots: %s: %s\n", dialog.name, error.what());
            return 1;
        }
    }
    return 0;
}
