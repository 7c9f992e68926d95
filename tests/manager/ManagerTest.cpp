// The validation manager driven as a host drives it, with the scripted UI host answering the
// dialogs and message boxes: the order of a full run, the low-bead choices, what is stored,
// and every message text.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>

#include "datamanager/CKXVDataManager.h"
#include "manager/CKXVManager.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/ui/Broadcast.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/ScriptedHost.h"
#include "platform/utility/CKaxonInterface.h"
#include "specs/BuiltInSpecs.h"

namespace fs = std::filesystem;
using kxv::ui::Answer;

namespace {

// Each builder varies only the result code and keeps the measured figures fixed, so tests differ
// only in outcome. The cast accepts any int, so codes are written as plain numbers.
COpticalRunInfo Optics(int code) {
    return COpticalRunInfo(static_cast<COpticalRunInfo::eOpticalResult>(code), 5600, 3700, 3900,
                           16800, 4.2, 5.1, 6.3, 612.5, 17000);
}
CFluidicsRunInfo Fluidics(int code) {
    return CFluidicsRunInfo(2000, 10, static_cast<CFluidicsRunInfo::eFluidicsResult>(code), 612.5,
                            17000);
}
CReporterRunInfo Reporter(int code) {
    return CReporterRunInfo(static_cast<CReporterRunInfo::eReporterResult>(code),
                            {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000);
}
CClassifyRunInfo Classify(int code) {
    return CClassifyRunInfo(static_cast<CClassifyRunInfo::eClassifyResult>(code),
                            {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}}, 85.0,
                            612.5, 17000);
}

// Radio buttons of the selection dialog by validation type.
const char* RadioOf(CKXVManager::eValidationSelType type) {
    // Any other type, eSelAll among them, falls through to "67".
    switch (type) {
        case CKXVManager::eSelOptics:
            return "61";
        case CKXVManager::eSelReporter:
            return "63";
        case CKXVManager::eSelClassify:
            return "65";
        case CKXVManager::eSelFluidics:
            return "1023";
        default:
            return "67";
    }
}

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name give each test its own directory. It is removed first in
        // case an earlier process with the same id left files behind.
        m_dir = fs::temp_directory_path() /
                ("kxv-manager-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = (m_dir / "KXValidationData.mdb").c_str();
        {
            // The inner scope closes this data manager before CKXVManager opens the file.
            CKXVDataManager data(m_path, false, true);
            const COleDateTime later(2099, 1, 1, 0, 0, 0);
            data.AddControlData(CKXControlNumberData("CN-1", "RevE", later,
                                                     COleDateTime(2026, 1, 1, 0, 0, 0),
                                                     CKXControlNumberData::eStateActive));
            // A specification with a high variant only.
            std::unique_ptr<CValidationSpecSet> low, high;
            // Both variants are built, but only the high one is stored for "HighOnly", with no low
            // variant. CN-H uses it, and AMissingVariantStoresNothing relies on that.
            BuildBuiltInSpec("RevE", low, high);
            data.AddSpecificationData("HighOnly", nullptr, high.get());
            data.AddControlData(CKXControlNumberData("CN-H", "HighOnly", later,
                                                     COleDateTime(2025, 1, 1, 0, 0, 0),
                                                     CKXControlNumberData::eStateActive));
        }
        m_manager = std::make_unique<CKXVManager>(m_path);
    }
    void TearDown() override {
        m_manager.reset();
        fs::remove_all(m_dir);
    }

    // Selects a run through the dialog's own controls and starts it.
    void Start(CKXVManager::eValidationSelType type, const char* controlNumber = "CN-1",
               bool high = true) {
        // The script is queued before SelectValidation shows the dialog and runs later, so [=]
        // copies the arguments. Control "1180" takes the high flag, and unchecking it gives the
        // low target that AMissingVariantStoresNothing relies on.
        m_host.QueueScript([=](QDialog& dialog) {
            kxv::ui::SetText(dialog, "53", "Operator");
            kxv::ui::SelectItem(dialog, "55", controlNumber);
            kxv::ui::Check(dialog, "1180", high);
            kxv::ui::Check(dialog, RadioOf(type), true);
            kxv::ui::Click(dialog, "1");
        });
        const CKXValidationInputInfo info("host user", "Unrestricted", false, "SN-1", "4.0",
                                          CKXValidationInputInfo::eLowRP1Target, nullptr);
        // A failed ASSERT here only returns from Start, and the calling test carries on.
        ASSERT_TRUE(m_manager->SelectValidation(nullptr, info));
        // The run starts at m_start, which FullRun later expects back from GetValidationLogTime.
        ASSERT_TRUE(m_manager->ValidationStarted(m_start, true));
    }

    // Counts through a connection of its own on the file. n starts at -1, so a query that fills
    // nothing cannot pass as a count of zero.
    long Count(const char* table) {
        CKXDatabase database;
        database.Open(m_path, "", CKaxonInterface::GetNewKXDatabasePassword(), false);
        long n = -1;
        CKXTblDataSet rows(database);
        rows.BindLongData("n", n);
        rows.Open(CString("select count(*) as n from ") + table);
        return n;
    }

    // The results dialog the next completion shows, closed again at once.
    void ExpectResultsDialog() {
        // An empty script leaves the results dialog untouched, so it closes as soon as it is
        // shown.
        m_host.QueueScript([](QDialog&) {});
    }

    // The results dialogs shown so far.
    size_t ResultsDialogs() const {
        // Only results dialogs are counted. The recorded list also holds the selection dialog from
        // each Start.
        size_t count = 0;
        for (const auto& dialog : m_host.Dialogs()) {
            count += dialog.className == "CValidationResultsDlg" ? 1 : 0;
        }
        return count;
    }

    fs::path m_dir;
    CString m_path;
    const COleDateTime m_start{2026, 12, 12, 10, 0, 0};
    kxv::ui::ScriptedHost m_host;
    kxv::ui::ScopedHost m_installed{m_host};
    // Declared last, so it is destroyed before the host it shows dialogs through.
    std::unique_ptr<CKXVManager> m_manager;
};

}  // namespace

TEST_F(ManagerTest, FullRunGoesOpticsFluidicsReporterClassifyThenShowsTheResultsOnce) {
    Start(CKXVManager::eSelAll);
    EXPECT_EQ(m_manager->GetNextValidationToPerform(), CKXVManager::ePerformOptics);
    EXPECT_TRUE(m_manager->OnOpticalValidationCompleted(Optics(1)));
    EXPECT_EQ(m_manager->GetNextValidationToPerform(), CKXVManager::ePerformFluidics);
    // Results are not yet valid while the run is unfinished.
    EXPECT_FALSE(m_manager->AreResultsValid());  // in progress
    EXPECT_TRUE(m_manager->OnFluidicsValidationCompleted(Fluidics(1)));
    EXPECT_EQ(m_manager->GetNextValidationToPerform(), CKXVManager::ePerformReporter);
    EXPECT_TRUE(m_manager->OnReporterValidationCompleted(Reporter(1)));
    EXPECT_EQ(m_manager->GetNextValidationToPerform(), CKXVManager::ePerformClassify);
    // The first three completions of a full run show no message.
    EXPECT_TRUE(m_host.Messages().empty());
    // The answer and the results script are queued before the last completion, which shows the
    // message box and then the results dialog before it returns.
    m_host.QueueAnswer(Answer::Ok);
    ExpectResultsDialog();
    EXPECT_TRUE(m_manager->OnClassifyValidationCompleted(Classify(1)));
    EXPECT_EQ(m_manager->GetNextValidationToPerform(), CKXVManager::ePerformNone);

    // A single message for the whole run: the completion message from classify.
    ASSERT_EQ(m_host.Messages().size(), 1u);
    EXPECT_EQ(m_host.Messages()[0].spec.text,
              "Optical, Fluidics, Reporter, Classify Validation procedures are completed.\nClick "
              "OK to view results.");
    EXPECT_EQ(m_host.Messages()[0].spec.icon, kxv::ui::Icon::Information);
    EXPECT_EQ(ResultsDialogs(), 1u);
    EXPECT_EQ(Count("ValidationResults"), 1);
    for (const char* table :
         {"OpticalResults", "FluidicsResults", "ReporterResults", "ClassifyResults"}) {
        EXPECT_EQ(Count(table), 1) << table;
    }
    EXPECT_TRUE(m_manager->AreResultsValid());
    EXPECT_TRUE(m_manager->IsAllResultsValid());
    EXPECT_TRUE(m_manager->IsLastValidationPassed());
    EXPECT_EQ(m_manager->GetValidationLogTime(), m_start);
    // Compared against the eLowRP1Target input and the high flag given in Start.
    EXPECT_EQ(m_manager->GetRP1TargetType(), 1u);
}

TEST_F(ManagerTest, LowBeadsInAFullRunOfferToGoOnOrStop) {
    // Optics bead 2 with Cancel: stored, the run ends, no results dialog.
    Start(CKXVManager::eSelAll);
    // Optics(3) is the bead 2 case; Cancel on its OK/Cancel box ends the run, yet the optical
    // result is still stored.
    m_host.QueueAnswer(Answer::Cancel);
    EXPECT_TRUE(m_manager->OnOpticalValidationCompleted(Optics(3)));
    EXPECT_EQ(m_manager->GetNextValidationToPerform(), CKXVManager::ePerformNone);
    EXPECT_EQ(m_host.Messages().back().spec.buttons, kxv::ui::Buttons::OkCancel);
    EXPECT_EQ(Count("OpticalResults"), 1);
    EXPECT_EQ(ResultsDialogs(), 0u);

    // Reporter result 5 names bead 3; OK goes on with classify.
    Start(CKXVManager::eSelAll);
    // Return values are ignored here; these calls only bring the run to the reporter step.
    m_manager->OnOpticalValidationCompleted(Optics(1));
    m_manager->OnFluidicsValidationCompleted(Fluidics(1));
    m_host.QueueAnswer(Answer::Ok);
    // OK continues, so the next step is still classify after the low-bead message.
    EXPECT_TRUE(m_manager->OnReporterValidationCompleted(Reporter(5)));
    EXPECT_NE(m_host.Messages().back().spec.text.Find("Reporter Bead 3."), -1);
    EXPECT_EQ(m_manager->GetNextValidationToPerform(), CKXVManager::ePerformClassify);
}

TEST_F(ManagerTest, SingleRunsTellTheirOutcome) {
    // Fluidics canceled: nothing stored, no message, the run ends.
    Start(CKXVManager::eSelFluidics);
    // No answer is queued, because a canceled fluidics run shows no message.
    EXPECT_FALSE(m_manager->OnFluidicsValidationCompleted(Fluidics(3)));
    EXPECT_EQ(m_manager->GetNextValidationToPerform(), CKXVManager::ePerformNone);
    EXPECT_EQ(Count("FluidicsResults"), 0);
    EXPECT_TRUE(m_host.Messages().empty());

    // Classify result 4: "C" is named, the result stored, no results dialog.
    Start(CKXVManager::eSelClassify);
    m_host.QueueAnswer(Answer::Ok);
    EXPECT_TRUE(m_manager->OnClassifyValidationCompleted(Classify(4)));
    // Low-bead messages name beads by letter in some cases and by number in others, as the message
    // table below shows.
    EXPECT_NE(m_host.Messages().back().spec.text.Find("Classify Bead C."), -1);
    EXPECT_EQ(Count("ClassifyResults"), 1);
    EXPECT_EQ(ResultsDialogs(), 0u);

    // Optics completed: the message, then the results.
    Start(CKXVManager::eSelOptics);
    m_host.QueueAnswer(Answer::Ok);
    ExpectResultsDialog();
    EXPECT_TRUE(m_manager->OnOpticalValidationCompleted(Optics(1)));
    EXPECT_EQ(m_host.Messages().back().spec.text,
              "Optics validation completed.\nClick OK to view results.");
    EXPECT_EQ(ResultsDialogs(), 1u);
}

TEST_F(ManagerTest, AMissingVariantStoresNothing) {
    Start(CKXVManager::eSelAll, "CN-H", false);  // low target, high-only specification
    // With the low target and a high-only specification, every completion returns false and
    // nothing reaches any table.
    EXPECT_FALSE(m_manager->OnOpticalValidationCompleted(Optics(1)));
    EXPECT_FALSE(m_manager->OnFluidicsValidationCompleted(Fluidics(1)));
    EXPECT_EQ(Count("ValidationResults"), 0);
    EXPECT_TRUE(m_host.Messages().empty());
    EXPECT_FALSE(m_manager->AreResultsValid());
}

TEST_F(ManagerTest, EveryResultIsBroadcastForTheLogViewer) {
    std::vector<long> codes;
    // Only the registered message "KaxonUpdateValReports" is kept, by its wParam, in arrival
    // order.
    kxv::ui::BroadcastListener listener([&](unsigned message, long wParam, long) {
        if (kxv::ui::GetRegisteredMessageName(message) == "KaxonUpdateValReports") {
            codes.push_back(wParam);
        }
    });
    Start(CKXVManager::eSelAll);
    m_manager->OnOpticalValidationCompleted(Optics(1));
    m_manager->OnFluidicsValidationCompleted(Fluidics(1));
    // Results are posted rather than sent, so nothing arrives until the posted messages are
    // processed.
    EXPECT_TRUE(codes.empty());  // posted, not sent
    m_manager->OnReporterValidationCompleted(Reporter(1));
    m_host.QueueAnswer(Answer::Ok);
    ExpectResultsDialog();
    m_manager->OnClassifyValidationCompleted(Classify(1));
    // Qt's events are processed first, then the posted messages. The four codes must arrive one
    // per completion, in call order.
    QCoreApplication::processEvents();
    kxv::ui::ProcessPostedMessages();
    EXPECT_EQ(codes, (std::vector<long>{0, 2, 2, 3}));
}

// Each message the manager shows, with the completion that shows it.
TEST_F(ManagerTest, MessageTextsAreExact) {
    // Every low-bead text ends with this note.
    const char* note =
        "\n\nNOTE:  If this message appears again, please contact technical support for "
        "assistance.";
    // With offer true the text gives OK to continue or Cancel to abort; with offer false it gives
    // only OK to abort.
    auto lowBeads = [&](const std::string& where, bool offer, const std::string& procedure) {
        return "Kaxon Manager has detected a problem with low bead number in " + where + ".\n\n" +
               (offer ? "Select OK to continue to the next validation procedure.\n\nSelect "
                        "Cancel to abort"
                      : "Select OK to abort") +
               ", vortex each bottle, reload TRV plate and repeat " + procedure + " validation." +
               note;
    };
    struct Case {
        CKXVManager::eValidationSelType type;
        std::function<void(CKXVManager&)> complete;
        std::string expected;
        bool showsResults = false;
    };
    // In the table, only eSelAll cases get the continue-or-cancel text, except classify, which is
    // last in the full-run order and gets the abort-only text even there.
    const Case cases[] = {
        {CKXVManager::eSelAll, [](CKXVManager& m) { m.OnOpticalValidationCompleted(Optics(2)); },
         lowBeads("Optics Bead 1", true, "Optics")},
        {CKXVManager::eSelOptics, [](CKXVManager& m) { m.OnOpticalValidationCompleted(Optics(2)); },
         lowBeads("Optics Bead 1", false, "Optics")},
        {CKXVManager::eSelAll, [](CKXVManager& m) { m.OnOpticalValidationCompleted(Optics(3)); },
         lowBeads("Optics Bead 2", true, "Optics")},
        {CKXVManager::eSelOptics, [](CKXVManager& m) { m.OnOpticalValidationCompleted(Optics(3)); },
         lowBeads("Optics Bead 2", false, "Optics")},
        {CKXVManager::eSelClassify,
         [](CKXVManager& m) { m.OnClassifyValidationCompleted(Classify(1)); },
         "Classify validation completed.\nClick OK to view results.", true},
        {CKXVManager::eSelAll, [](CKXVManager& m) { m.OnClassifyValidationCompleted(Classify(6)); },
         lowBeads("Classify Bead E", false, "Classify")},
        {CKXVManager::eSelFluidics,
         [](CKXVManager& m) { m.OnFluidicsValidationCompleted(Fluidics(1)); },
         "Fluidics Validation completed.\nPlease click OK to view results.", true},
        {CKXVManager::eSelAll, [](CKXVManager& m) { m.OnFluidicsValidationCompleted(Fluidics(2)); },
         lowBeads("Fluidics Bead 1", true, "Fluidics")},
        // The single-run fluidics text capitalises its last word.
        {CKXVManager::eSelFluidics,
         [](CKXVManager& m) { m.OnFluidicsValidationCompleted(Fluidics(2)); },
         "Kaxon Manager has detected a problem with low bead number in Fluidics Bead 1.\n\nSelect "
         "OK to abort, vortex each bottle, reload TRV plate and repeat Fluidics Validation." +
             std::string(note)},
        {CKXVManager::eSelReporter,
         [](CKXVManager& m) { m.OnReporterValidationCompleted(Reporter(1)); },
         "Reporter validation completed.\nClick OK to view results.", true},
        {CKXVManager::eSelReporter,
         [](CKXVManager& m) { m.OnReporterValidationCompleted(Reporter(2)); },
         lowBeads("Reporter Bead B", false, "Reporter")},
        {CKXVManager::eSelReporter,
         [](CKXVManager& m) { m.OnReporterValidationCompleted(Reporter(8)); },
         lowBeads("Reporter Bead 6", false, "Reporter")},
        {CKXVManager::eSelAll, [](CKXVManager& m) { m.OnReporterValidationCompleted(Reporter(2)); },
         lowBeads("Reporter Bead B", true, "Reporter")},
        {CKXVManager::eSelAll, [](CKXVManager& m) { m.OnReporterValidationCompleted(Reporter(3)); },
         lowBeads("Reporter Bead 1", true, "Reporter")},
    };
    for (const Case& c : cases) {
        // All cases share one manager, each case starting a new run on it.
        Start(c.type);
        // Messages pile up across cases, so the count is taken against the one before this case.
        const size_t before = m_host.Messages().size();
        // OK is queued for every case, whether its box offers Cancel or not.
        m_host.QueueAnswer(Answer::Ok);
        if (c.showsResults) {
            ExpectResultsDialog();
        }
        c.complete(*m_manager);
        // The loop stops at the first case that shows no message; otherwise back() would compare
        // against an earlier case's text.
        ASSERT_EQ(m_host.Messages().size(), before + 1) << c.expected;
        EXPECT_EQ(m_host.Messages().back().spec.text, c.expected.c_str());
    }
}
