// The validation manager: the run's state, the four completion handlers and what each tells
// the operator. In a full run a low-bead problem offers to go on; in a single run it only
// announces the abort.
#include "manager/CKXVManager.h"

#include <QDialog>
#include <memory>

#include "datamanager/CKXVDataManager.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/types/ComError.h"
#include "platform/ui/Broadcast.h"
#include "platform/ui/UiHost.h"
#include "platform/utility/CKaxUtility.h"
#include "stores/Signatures.h"
#include "ui/CValidationDlg.h"
#include "ui/results/CValidationResultsDlg.h"

namespace {

using kxv::ui::Answer;
using kxv::ui::Buttons;
using kxv::ui::Icon;

// Shows the string resource id with an OK button and the information icon; used for the completion
// notices.
void Information(unsigned id) {
    kxv::ui::ShowMessage(id, Buttons::Ok, Icon::Information);
}

// Shows ready-made text with an OK button and the error icon; the operator can only acknowledge
// it.
void Error(const CString& text) {
    kxv::ui::ShowMessage(text, Buttons::Ok, Icon::Error);
}

// OK/Cancel with the error icon: true when the operator goes on.
bool OkToContinue(const CString& text) {
    // Returns true only when the answer is Ok. Any other answer, such as Cancel, returns false,
    // and the caller then leaves the run stopped.
    return kxv::ui::ShowMessage(text, Buttons::OkCancel, Icon::Error, Answer::Ok) == Answer::Ok;
}

// Loads resource id and uses it as a printf-style format for number, so that string must hold
// exactly one integer placeholder.
CString Formatted(unsigned id, int number) {
    CString text;
    text.Format(LoadModuleString(id).GetString(), number);
    return text;
}

// The same as the integer overload, but the resource string must hold one string placeholder for
// text.
CString Formatted(unsigned id, const char* text) {
    CString message;
    message.Format(LoadModuleString(id).GetString(), text);
    return message;
}

// Judges run against spec into validator, which keeps the judgement for the run's verdict.
template <typename Validator, typename Spec, typename Run>
const Validator& Judged(std::unique_ptr<Validator>& validator, const Spec& spec, const Run& run) {
    // Replaces any validator left from an earlier judgement of this part. The returned reference
    // belongs to the manager's member and stays valid until that member is next reset or replaced.
    validator = std::make_unique<Validator>(spec, run);
    return *validator;
}

}  // namespace

// The manager owns its data manager for its whole lifetime; this constructor and the next differ
// only in passing actor on.
CKXVManager::CKXVManager(const CString& databasePath)
    : m_dataManager(std::make_unique<CKXVDataManager>(databasePath, false, true)) {}

CKXVManager::CKXVManager(const CString& databasePath, const kxv::accounts::Actor& actor)
    : m_dataManager(std::make_unique<CKXVDataManager>(databasePath, false, true, actor)) {}

// Takes a data manager that is already built. If it is null, ValidationStarted, Complete and
// ValidationStartedAtFreeKey return false.
CKXVManager::CKXVManager(std::unique_ptr<CKXVDataManager> dataManager)
    : m_dataManager(std::move(dataManager)) {}

CKXVManager::~CKXVManager() = default;

// Empty text shows nothing. Every caller passes the description of a caught _com_error, and that
// description may be empty.
void CKXVManager::ShowError(const CString& text) const {
    if (!text.IsEmpty()) {
        kxv::ui::ShowMessage(text, Buttons::Ok, Icon::None);
    }
}

// If the dialog is not accepted, this returns false and the target type, input info and current
// input are all left unchanged. On acceptance they are rebuilt from the dialog's choices and the
// caller's info.
bool CKXVManager::SelectValidation(QWidget* parent, const CKXValidationInputInfo& info) {
    try {
        CValidationDlg dialog(m_dataManager.get(), &info, parent);
        if (dialog.DoModal() != QDialog::Accepted) {
            return false;
        }
        m_rp1TargetType = dialog.IsHighRP1TargetSelected() ? 1 : 0;
        m_inputInfo = std::make_unique<CKXValidationInputInfo>(
            dialog.GetUserName(), info.GetAccessLevel(), info.IsCFREnabled(),
            info.GetSerialNumber(), info.GetSoftwareVersion(),
            static_cast<CKXValidationInputInfo::enumRP1TargetType>(m_rp1TargetType),
            info.GetPrevCAL2DateTime());

        // The old input is dropped before the record is read. If the read throws, m_input stays
        // null, so ValidationStarted and the completion handlers later return false instead of
        // using a stale selection.
        m_input.reset();
        const CString controlNumber = dialog.GetControlNumber();
        CKXControlNumberData record;
        m_dataManager->GetControlNumberData(controlNumber, record);
        // The record's expiration date is judged against the current time at selection and stored
        // in the input together with that date.
        const bool expirationValid =
            CKaxUtility::IsExpirationDateOK(record.GetExpirationDateTime());
        const long type = dialog.GetValidationType();
        m_input = std::make_unique<CValidationInput>(
            type, *m_inputInfo, CKaxUtility::GetCurrentGMTDateTime(), controlNumber,
            record.GetSpecification(), record.GetExpirationDateTime(), expirationValid, true);

        m_selType = static_cast<eValidationSelType>(type);
        // A full selection starts with optics. A single selection is cast straight to the part to
        // perform, so each single eValidationSelType value must equal its eValidationPerform
        // value.
        m_nextPerform =
            m_selType == eSelAll ? ePerformOptics : static_cast<eValidationPerform>(m_selType);
        return true;
    } catch (const _com_error& error) {
        ShowError(error.Description());
        return false;
    }
}

// Needs a successful SelectValidation first. All four validators are cleared so that judgements
// from an earlier run never count toward AreResultsValid or IsLastValidationPassed.
bool CKXVManager::ValidationStarted(const COleDateTime& startTime, bool startTimeIsGMT) {
    try {
        if (m_input == nullptr || m_dataManager == nullptr) {
            return false;
        }
        m_opticsValidator.reset();
        m_reporterValidator.reset();
        m_classifyValidator.reset();
        m_fluidicsValidator.reset();
        m_input->SetValidationStart(startTime, startTimeIsGMT);

        m_specSet.reset();
        CValidationSpecSet* low = nullptr;
        CValidationSpecSet* high = nullptr;
        // The data manager hands back two raw sets. Both are wrapped at once so that the one not
        // chosen is freed when this function returns.
        m_dataManager->GetSpecificationData(m_input->GetSpecification(), low, high);
        std::unique_ptr<CValidationSpecSet> lowSet(low);
        std::unique_ptr<CValidationSpecSet> highSet(high);
        // The high set is used only when the input info says the previous RP1 target was high.
        // Otherwise, including when there is no input info, the low set is used.
        const bool useHigh = m_inputInfo != nullptr && m_inputInfo->IsPrevRP1TargetHigh();
        // m_specSet was reset above, so if the lookup throws, it stays null and every completion
        // handler returns false.
        m_specSet = std::move(useHigh ? highSet : lowSet);
        return true;
    } catch (const _com_error& error) {
        ShowError(error.Description());
        return false;
    }
}

// Shared by the four completion handlers. store runs only for a performed part, and the log viewer
// is told afterwards. tell always runs: it receives whether this part was the single selection and
// whether the run is a full one. The return value is whatever store returned, or false.
template <typename Store, typename Tell>
bool CKXVManager::Complete(eValidationSelType own, bool performed, unsigned int broadcastCode,
                           Store store, Tell tell) {
    bool result = false;
    try {
        if (m_input == nullptr || m_dataManager == nullptr || m_specSet == nullptr) {
            return false;
        }
        // Cleared before storing, so the sequence ends unless tell names the next part. It also
        // ends if storing throws, because tell is then skipped.
        m_nextPerform = ePerformNone;
        if (performed) {
            result = store();
            PostMessageForValidationLogViewer(broadcastCode);
        }
        // Called even for a canceled or not-performed part, so the handler still decides what the
        // operator sees.
        tell(m_selType == own, m_selType == eSelAll);
    } catch (const _com_error& error) {
        ShowError(error.Description());
    }
    return result;
}

// In a single run, the part's completion is announced and the results are shown. In a full run, it
// only moves on to next. If neither applies, next stays none.
void CKXVManager::TellCompleted(bool single, bool all, unsigned int message,
                                eValidationPerform next) {
    if (single) {
        Information(message);
        ShowValidationResults(nullptr);
    } else if (all) {
        m_nextPerform = next;
    }
}

// In a single run, only the abort is announced. In a full run, the operator may go on; Cancel
// leaves next at none, which ends the run.
void CKXVManager::TellLowBeads(bool single, bool all, const CString& abort, const CString& goOn,
                               eValidationPerform next) {
    if (single) {
        Error(abort);
    } else if (all && OkToContinue(goOn)) {
        m_nextPerform = next;
    }
}

// Optics broadcasts code 0 to the log viewer. Any result code not matched below tells nothing and
// leaves next at none, which ends a full run.
bool CKXVManager::OnOpticalValidationCompleted(const COpticalRunInfo& run) {
    const int code = run.GetResult();
    const bool performed =
        code != COpticalRunInfo::eOpticalCanceled && code != COpticalRunInfo::eOpticalNotPerformed;
    // Captures by reference. That is sound only because Complete calls it before this handler
    // returns.
    const auto store = [&] {
        return m_dataManager->AddOpticalResults(
            *m_input, Judged(m_opticsValidator, *m_specSet->GetOpticsSpecData(), run));
    };
    return Complete(eSelOptics, performed, 0, store, [&](bool single, bool all) {
        if (code == COpticalRunInfo::eOpticalCompleted) {
            TellCompleted(single, all, IDS_OPTICS_COMPLETED, ePerformFluidics);
        } else if (code == COpticalRunInfo::eOpticalLowBeads1) {
            TellLowBeads(single, all, LoadModuleString(IDS_OPTICS_LOW_BEADS1_ABORT),
                         LoadModuleString(IDS_OPTICS_LOW_BEADS1_CONTINUE), ePerformFluidics);
        } else if (code == COpticalRunInfo::eOpticalLowBeads2) {
            TellLowBeads(single, all, LoadModuleString(IDS_OPTICS_LOW_BEADS2_ABORT),
                         LoadModuleString(IDS_OPTICS_LOW_BEADS2_CONTINUE), ePerformFluidics);
        }
    });
}

// Fluidics broadcasts code 2. In a full run, any other code except not-performed, canceled
// included, shows the results gathered so far.
bool CKXVManager::OnFluidicsValidationCompleted(const CFluidicsRunInfo& run) {
    const int code = run.GetFluidicsResult();
    const bool performed = code != CFluidicsRunInfo::eFluidicsCanceled &&
                           code != CFluidicsRunInfo::eFluidicsNotPerformed;
    const auto store = [&] {
        return m_dataManager->AddFluidicsResults(
            *m_input, Judged(m_fluidicsValidator, *m_specSet->GetFluidicsSpecData(), run));
    };
    return Complete(eSelFluidics, performed, 2, store, [&](bool single, bool all) {
        if (code == CFluidicsRunInfo::eFluidicsCompleted) {
            TellCompleted(single, all, IDS_FLUIDICS_COMPLETED, ePerformReporter);
        } else if (code == CFluidicsRunInfo::eFluidicsLowBeadsWell1) {
            TellLowBeads(single, all, LoadModuleString(IDS_FLUIDICS_LOW_BEADS_ABORT),
                         LoadModuleString(IDS_FLUIDICS_LOW_BEADS_CONTINUE), ePerformReporter);
        } else if (all && code != CFluidicsRunInfo::eFluidicsNotPerformed) {
            ShowValidationResults(nullptr);  // aborted or canceled: the run ends here
        }
    });
}

// Reporter also broadcasts code 2. Its low-bead codes come in two kinds: one for the blank and a
// contiguous range for wells.
bool CKXVManager::OnReporterValidationCompleted(const CReporterRunInfo& run) {
    const int code = run.GetResult();
    const bool performed = code != CReporterRunInfo::eReporterCanceled &&
                           code != CReporterRunInfo::eReporterNotPerformed;
    const auto store = [&] {
        return m_dataManager->AddReporterResults(
            *m_input, Judged(m_reporterValidator, *m_specSet->GetReporterSpecData(), run));
    };
    return Complete(eSelReporter, performed, 2, store, [&](bool single, bool all) {
        if (code == CReporterRunInfo::eReporterCompleted) {
            TellCompleted(single, all, IDS_REPORTER_COMPLETED, ePerformClassify);
        } else if (code == CReporterRunInfo::eReporterLowBeadsBlank) {
            TellLowBeads(single, all, LoadModuleString(IDS_REPORTER_LOW_BEADS_BLANK_ABORT),
                         LoadModuleString(IDS_REPORTER_LOW_BEADS_BLANK_CONTINUE), ePerformClassify);
        } else if (code >= CReporterRunInfo::eReporterLowBeadsWell1 &&
                   code <= CReporterRunInfo::eReporterLowBeadsWell6) {
            // The well shown is the code less 2. The range check above limits it to the codes from
            // eReporterLowBeadsWell1 through eReporterLowBeadsWell6.
            const int well = code - 2;
            TellLowBeads(single, all, Formatted(IDS_REPORTER_LOW_BEADS_WELL_ABORT, well),
                         Formatted(IDS_REPORTER_LOW_BEADS_WELL_CONTINUE, well), ePerformClassify);
        } else if (all && code != CReporterRunInfo::eReporterNotPerformed) {
            ShowValidationResults(nullptr);  // aborted or canceled: the run ends here
        }
    });
}

// Classify broadcasts code 3. It never sets a next part, so it always ends the sequence and the
// results become valid for display.
bool CKXVManager::OnClassifyValidationCompleted(const CClassifyRunInfo& run) {
    const int code = run.GetResult();
    const bool performed = code != CClassifyRunInfo::eClassifyCanceled &&
                           code != CClassifyRunInfo::eClassifyNotPerformed;
    const auto store = [&] {
        // The letter is 'A' plus the code less 2, written as a one-character string for the string
        // placeholder. This runs only inside store, so only for a performed run.
        if (code >= CClassifyRunInfo::eClassifyLowBeadsA &&
            code <= CClassifyRunInfo::eClassifyLowBeadsE) {
            // Told before storing, whatever the selection; the result is still stored.
            const char letter[2] = {static_cast<char>('A' + code - 2), '\0'};
            Error(Formatted(IDS_CLASSIFY_LOW_BEADS_ABORT, letter));
        }
        return m_dataManager->AddClassifyResults(
            *m_input, Judged(m_classifyValidator, *m_specSet->GetClassifySpecData(), run));
    };
    return Complete(eSelClassify, performed, 3, store, [&](bool single, bool all) {
        // A full run reaching here ends with the all-validations message, and a single classify
        // run ends with its own message. Any other selection is told nothing.
        if (code == CClassifyRunInfo::eClassifyCompleted) {
            if (single || all) {
                Information(all ? IDS_ALL_VALIDATIONS_COMPLETED : IDS_CLASSIFY_COMPLETED);
                ShowValidationResults(nullptr);
            }
        } else if (all && (code == CClassifyRunInfo::eClassifyAborted ||
                           code == CClassifyRunInfo::eClassifyCanceled ||
                           code > CClassifyRunInfo::eClassifyNotPerformed)) {
            ShowValidationResults(nullptr);
        }
    });
}

// Returns a reference, so the null fallback must be a static that outlives the call.
const COleDateTime& CKXVManager::GetValidationLogTime() const {
    static const COleDateTime none = COleDateTime::Null();
    return m_input != nullptr ? m_input->GetValidationDateTime() : none;
}

// Forwards to the data manager. The caller receives the two raw sets from the data manager.
bool CKXVManager::GetSpecificationData(const CString& name, CValidationSpecSet*& low,
                                       CValidationSpecSet*& high) {
    return m_dataManager->GetSpecificationData(name, low, high);
}

// True only when a selection exists, no part is pending, and at least one part was judged since
// the last ValidationStarted.
bool CKXVManager::AreResultsValid() const {
    return m_input != nullptr && m_nextPerform == ePerformNone &&
           (m_opticsValidator || m_reporterValidator || m_classifyValidator || m_fluidicsValidator);
}

// A part that was not run counts as passed. Fluidics is judged only by its carry-over being within
// specification.
bool CKXVManager::IsLastValidationPassed() const {
    if (!AreResultsValid()) {
        return false;
    }
    return (!m_opticsValidator || m_opticsValidator->IsResultsPassed()) &&
           (!m_reporterValidator || m_reporterValidator->IsResultsPassed()) &&
           (!m_classifyValidator || m_classifyValidator->IsResultsPassed()) &&
           (!m_fluidicsValidator || m_fluidicsValidator->IsCarryOverWithInSpec());
}

// True only when every part was judged in the current run, since ValidationStarted clears all
// four.
bool CKXVManager::IsAllResultsValid() const {
    return m_opticsValidator && m_reporterValidator && m_classifyValidator && m_fluidicsValidator;
}

// The results shown are reread from the database by the run's validation time, not taken from the
// validators. The signature lines are read for that same time.
void CKXVManager::ShowValidationResults(QWidget* parent) {
    QWidget* owner = parent != nullptr ? parent : kxv::ui::CurrentHost().MainWindow();
    if (!AreResultsValid()) {
        return;
    }
    std::unique_ptr<CValidationInput> input;
    std::unique_ptr<COpticsDisplayResult> optics;
    std::unique_ptr<CReporterDisplayResult> reporter;
    std::unique_ptr<CClassifyDisplayResult> classify;
    std::unique_ptr<CFluidicsDisplayResult> fluidics;
    m_dataManager->GetValidationResults(m_input->GetValidationDateTime(), input, optics, reporter,
                                        classify, fluidics);
    CValidationResultsDlg dialog(input.get(), optics.get(), reporter.get(), classify.get(),
                                 fluidics.get(), owner);
    std::vector<std::string> lines;
    for (const kxv::accounts::Signature& signature : kxv::accounts::ReadSignatures(
             m_dataManager->GetDatabase(), m_input->GetValidationDateTime())) {
        lines.push_back(signature.Line());
    }
    dialog.SetSignatureLines(lines);
    dialog.DoModal();
}

// The message id is registered once, on the first call, and then reused for every broadcast of
// code.
void CKXVManager::PostMessageForValidationLogViewer(unsigned int code) {
    static const unsigned message =
        kxv::ui::RegisterWindowMessage(GetValidationLogViewerMessageName());
    kxv::ui::PostBroadcast(message, static_cast<long>(code), 0);
}

// Starts the run record in the database and uses the time it returns as the start, treated as GMT.
// If that throws, the error is shown, false is returned, and the previous validators are kept.
bool CKXVManager::ValidationStartedAtFreeKey(
    const std::optional<std::string>& expiredControlReason) {
    if (m_input == nullptr || m_dataManager == nullptr) {
        return false;
    }
    COleDateTime key;
    try {
        key = m_dataManager->StartValidationRun(*m_input, CKaxUtility::GetCurrentGMTDateTime(),
                                                expiredControlReason);
    } catch (const _com_error& error) {
        ShowError(error.Description());
        return false;
    }
    return ValidationStarted(key, true);
}

// Non-owning. It is null before a successful SelectValidation and is replaced by the next one.
const CValidationInput* CKXVManager::GetValidationInput() const {
    return m_input.get();
}
