// CKXVManager: what a host drives a validation run through. It lets the operator choose the
// run, judges each procedure the host reports against the kit's specification, stores every
// result, tells the operator what happened, picks the next procedure and shows the results.
//
// Calling order: SelectValidation, ValidationStarted, then until GetNextValidationToPerform
// says ePerformNone: run that procedure and call its completion handler.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "input/CKXValidationInputInfo.h"
#include "input/CValidationInput.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"
#include "specs/CValidationSpecSet.h"
#include "stores/Accounts.h"
#include "validators/CClassifyValidator.h"
#include "validators/CFluidicsValidator.h"
#include "validators/COptValidator.h"
#include "validators/CRptValidator.h"

class CKXVDataManager;
class QWidget;

class CKXVManager {
public:
    enum eValidationPerform : int {
        ePerformOptics = 0,
        ePerformReporter = 1,
        ePerformClassify = 2,
        ePerformFluidics = 3,
        ePerformNone = 4
    };
    enum eValidationSelType : int {
        eSelOptics = 0,
        eSelReporter = 1,
        eSelClassify = 2,
        eSelFluidics = 3,
        eSelAll = 4
    };

    // Opens (and on first use sets up) the validation database. Database errors throw
    // _com_error; a file that is not a validation database throws the integer 0.
    explicit CKXVManager(const CString& databasePath);
    // The same for a host whose user is actor: every change the run and the dialogs make is
    // the actor's, checked against its authority in CFR mode (kxv::accounts::Refused).
    CKXVManager(const CString& databasePath, const kxv::accounts::Actor& actor);
    // The same on a validation database the host has opened already (with its actor), so that
    // the whole run uses one connection.
    explicit CKXVManager(std::unique_ptr<CKXVDataManager> dataManager);
    ~CKXVManager();
    CKXVManager(const CKXVManager&) = delete;
    CKXVManager& operator=(const CKXVManager&) = delete;

    // Shows the selection dialog; true when the operator confirmed a run.
    bool SelectValidation(QWidget* parent, const CKXValidationInputInfo& info);
    // Fixes the run's date-time (the key of its stored rows) and loads the specification
    // variant of the chosen RP1 target. True when a run was selected, also when the
    // specification lacks that variant (every completion then stores nothing).
    bool ValidationStarted(const COleDateTime& startTime, bool startTimeIsGMT);
    // ValidationStarted at a key of the run's own: the first whole second from now that no
    // stored run has, taken together with the run's row in one transaction, so runs started
    // at the same moment (here or in another process) never share a key. A database error is
    // shown as ValidationStarted shows it; false then, and nothing is started. In CFR mode a
    // control number past its expiration date starts only with a reason (expiredControlReason,
    // else the actor's); without one kxv::accounts::Refused is thrown and nothing is started.
    bool ValidationStartedAtFreeKey(
        const std::optional<std::string>& expiredControlReason = std::nullopt);
    // The input of the selected validation; null before the first confirmed selection.
    const CValidationInput* GetValidationInput() const;

    // Each judges, stores, tells the operator and chooses the next procedure; true when a
    // result was stored.
    bool OnOpticalValidationCompleted(const COpticalRunInfo& run);
    bool OnReporterValidationCompleted(const CReporterRunInfo& run);
    bool OnClassifyValidationCompleted(const CClassifyRunInfo& run);
    bool OnFluidicsValidationCompleted(const CFluidicsRunInfo& run);

    eValidationPerform GetNextValidationToPerform() const { return m_nextPerform; }
    eValidationSelType GetValidationSelectedType() const { return m_selType; }
    unsigned int GetRP1TargetType() const { return m_rp1TargetType; }
    // The run's date-time; requires a confirmed selection.
    const COleDateTime& GetValidationLogTime() const;
    bool GetSpecificationData(const CString& name, CValidationSpecSet*& low,
                              CValidationSpecSet*& high);

    // A finished run with at least one judged procedure.
    bool AreResultsValid() const;
    // Every judged procedure's values passed.
    bool IsLastValidationPassed() const;
    bool IsAllResultsValid() const;
    // The validation database the manager works on.
    CKXVDataManager& GetDataManager() const { return *m_dataManager; }
    // Shows the finished run's stored results; owner null: the application's main window.
    void ShowValidationResults(QWidget* parent);

    // The registered message posted after each stored result; wParam is 0 after optics, 2
    // after fluidics or reporter, 3 after classify.
    static const char* GetValidationLogViewerMessageName() { return "KaxonUpdateValReports"; }

private:
    void PostMessageForValidationLogViewer(unsigned int code);
    // The scheme all four completions share: nothing without a selected run and its
    // specification; no next procedure unless tell picks one; a performed procedure is judged
    // and stored by store (true when stored) and announced with broadcastCode; then
    // tell(single, all) informs the operator, single when the run selected only the procedure
    // own. A database error is shown, not thrown.
    template <typename Store, typename Tell>
    bool Complete(eValidationSelType own, bool performed, unsigned int broadcastCode, Store store,
                  Tell tell);
    // A completed procedure: a single run ends with message and the results, a full run goes
    // on with next.
    void TellCompleted(bool single, bool all, unsigned int message, eValidationPerform next);
    // Too few beads: a single run announces the abort, a full run goes on with next when the
    // operator agrees.
    void TellLowBeads(bool single, bool all, const CString& abort, const CString& goOn,
                      eValidationPerform next);
    void ShowError(const CString& text) const;

    std::unique_ptr<CKXValidationInputInfo> m_inputInfo;
    std::unique_ptr<CValidationInput> m_input;
    std::unique_ptr<CKXVDataManager> m_dataManager;
    std::unique_ptr<COptValidator> m_opticsValidator;
    std::unique_ptr<CRptValidator> m_reporterValidator;
    std::unique_ptr<CClassifyValidator> m_classifyValidator;
    std::unique_ptr<CFluidicsValidator> m_fluidicsValidator;
    std::unique_ptr<CValidationSpecSet> m_specSet;
    eValidationPerform m_nextPerform = ePerformNone;
    eValidationSelType m_selType = eSelAll;
    unsigned int m_rp1TargetType = 0;
};
