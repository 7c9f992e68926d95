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
#include "ui/CValidationDlg.h"
#include "ui/results/CValidationResultsDlg.h"

namespace {

using kxv::ui::Answer;
using kxv::ui::Buttons;
using kxv::ui::Icon;

void Information(unsigned id) {
    kxv::ui::ShowMessage(id, Buttons::Ok, Icon::Information);
}

void Error(const CString& text) {
    kxv::ui::ShowMessage(text, Buttons::Ok, Icon::Error);
}

// OK/Cancel with the error icon: true when the operator goes on.
bool OkToContinue(const CString& text) {
    return kxv::ui::ShowMessage(text, Buttons::OkCancel, Icon::Error, Answer::Ok) == Answer::Ok;
}

CString Formatted(unsigned id, int number) {
    CString text;
    text.Format(LoadModuleString(id).GetString(), number);
    return text;
}

CString Formatted(unsigned id, const char* text) {
    CString message;
    message.Format(LoadModuleString(id).GetString(), text);
    return message;
}

template <typename T>
void Replace(T*& owned, T* made) {
    delete owned;
    owned = made;
}

}  // namespace

CKXVManager::CKXVManager(const CString& databasePath)
    : m_dataManager(new CKXVDataManager(databasePath, false, true)) {}

CKXVManager::~CKXVManager() {
    delete m_dataManager;
    delete m_inputInfo;
    delete m_input;
    delete m_opticsValidator;
    delete m_reporterValidator;
    delete m_classifyValidator;
    delete m_fluidicsValidator;
    delete m_specSet;
}

void CKXVManager::ShowError(const CString& text) const {
    if (!text.IsEmpty()) {
        kxv::ui::ShowMessage(text, Buttons::Ok, Icon::None);
    }
}

bool CKXVManager::SelectValidation(QWidget* parent, const CKXValidationInputInfo& info) {
    try {
        CValidationDlg dialog(m_dataManager, &info, parent);
        if (dialog.DoModal() != QDialog::Accepted) {
            return false;
        }
        m_rp1TargetType = dialog.IsHighRP1TargetSelected() ? 1 : 0;
        Replace(m_inputInfo,
                new CKXValidationInputInfo(
                    dialog.GetUserName(), info.GetAccessLevel(), info.IsCFREnabled(),
                    info.GetSerialNumber(), info.GetSoftwareVersion(),
                    static_cast<CKXValidationInputInfo::enumRP1TargetType>(m_rp1TargetType),
                    info.GetPrevCAL2DateTime()));

        Replace(m_input, static_cast<CValidationInput*>(nullptr));
        const CString controlNumber = dialog.GetControlNumber();
        CKXControlNumberData record;
        m_dataManager->GetControlNumberData(controlNumber, record);
        const bool expirationValid =
            CKaxUtility::IsExpirationDateOK(record.GetExpirationDateTime());
        const long type = dialog.GetValidationType();
        m_input = new CValidationInput(type, *m_inputInfo, CKaxUtility::GetCurrentGMTDateTime(),
                                       controlNumber, record.GetSpecification(),
                                       record.GetExpirationDateTime(), expirationValid, true);

        m_selType = static_cast<eValidationSelType>(type);
        m_nextPerform =
            m_selType == eSelAll ? ePerformOptics : static_cast<eValidationPerform>(m_selType);
        return true;
    } catch (const _com_error& error) {
        ShowError(error.Description());
        return false;
    }
}

bool CKXVManager::ValidationStarted(const COleDateTime& startTime, bool startTimeIsGMT) {
    try {
        if (m_input == nullptr || m_dataManager == nullptr) {
            return false;
        }
        Replace(m_opticsValidator, static_cast<COptValidator*>(nullptr));
        Replace(m_reporterValidator, static_cast<CRptValidator*>(nullptr));
        Replace(m_classifyValidator, static_cast<CClassifyValidator*>(nullptr));
        Replace(m_fluidicsValidator, static_cast<CFluidicsValidator*>(nullptr));
        m_input->SetValidationStart(startTime, startTimeIsGMT);

        Replace(m_specSet, static_cast<CValidationSpecSet*>(nullptr));
        CValidationSpecSet* low = nullptr;
        CValidationSpecSet* high = nullptr;
        m_dataManager->GetSpecificationData(m_input->GetSpecification(), low, high);
        const bool useHigh = m_inputInfo != nullptr && m_inputInfo->IsPrevRP1TargetHigh();
        m_specSet = useHigh ? high : low;
        delete (useHigh ? low : high);
        return true;
    } catch (const _com_error& error) {
        ShowError(error.Description());
        return false;
    }
}

bool CKXVManager::CanComplete() const {
    return m_input != nullptr && m_dataManager != nullptr && m_specSet != nullptr;
}

bool CKXVManager::OnOpticalValidationCompleted(const COpticalRunInfo& run) {
    bool result = false;
    try {
        if (!CanComplete()) {
            return false;
        }
        m_nextPerform = ePerformNone;
        const int code = run.GetResult();
        if (code != COpticalRunInfo::eOpticalCanceled &&
            code != COpticalRunInfo::eOpticalNotPerformed) {
            Replace(m_opticsValidator, new COptValidator(*m_specSet->GetOpticsSpecData(), run));
            result = m_dataManager->AddOpticalResults(*m_input, *m_opticsValidator);
            PostMessageForValidationLogViewer(0);
        }
        const bool single = m_selType == eSelOptics;
        const bool all = m_selType == eSelAll;
        if (code == COpticalRunInfo::eOpticalCompleted) {
            if (single) {
                Information(IDS_OPTICS_COMPLETED);
                ShowValidationResults(nullptr);
            } else if (all) {
                m_nextPerform = ePerformFluidics;
            }
        } else if (code == COpticalRunInfo::eOpticalLowBeads1 ||
                   code == COpticalRunInfo::eOpticalLowBeads2) {
            const bool bead1 = code == COpticalRunInfo::eOpticalLowBeads1;
            if (single) {
                Error(LoadModuleString(bead1 ? IDS_OPTICS_LOW_BEADS1_ABORT
                                             : IDS_OPTICS_LOW_BEADS2_ABORT));
            } else if (all &&
                       OkToContinue(LoadModuleString(bead1 ? IDS_OPTICS_LOW_BEADS1_CONTINUE
                                                           : IDS_OPTICS_LOW_BEADS2_CONTINUE))) {
                m_nextPerform = ePerformFluidics;
            }
        }
    } catch (const _com_error& error) {
        ShowError(error.Description());
    }
    return result;
}

bool CKXVManager::OnFluidicsValidationCompleted(const CFluidicsRunInfo& run) {
    bool result = false;
    try {
        if (!CanComplete()) {
            return false;
        }
        m_nextPerform = ePerformNone;
        const int code = run.GetFluidicsResult();
        if (code != CFluidicsRunInfo::eFluidicsCanceled &&
            code != CFluidicsRunInfo::eFluidicsNotPerformed) {
            Replace(m_fluidicsValidator,
                    new CFluidicsValidator(*m_specSet->GetFluidicsSpecData(), run));
            result = m_dataManager->AddFluidicsResults(*m_input, *m_fluidicsValidator);
            PostMessageForValidationLogViewer(2);
        }
        const bool single = m_selType == eSelFluidics;
        const bool all = m_selType == eSelAll;
        if (code == CFluidicsRunInfo::eFluidicsCompleted) {
            if (single) {
                Information(IDS_FLUIDICS_COMPLETED);
                ShowValidationResults(nullptr);
            } else if (all) {
                m_nextPerform = ePerformReporter;
            }
        } else if (code == CFluidicsRunInfo::eFluidicsLowBeadsWell1) {
            if (single) {
                Error(LoadModuleString(IDS_FLUIDICS_LOW_BEADS_ABORT));
            } else if (all && OkToContinue(LoadModuleString(IDS_FLUIDICS_LOW_BEADS_CONTINUE))) {
                m_nextPerform = ePerformReporter;
            }
        } else if (all && code != CFluidicsRunInfo::eFluidicsNotPerformed) {
            ShowValidationResults(nullptr);  // aborted or canceled: the run ends here
        }
    } catch (const _com_error& error) {
        ShowError(error.Description());
    }
    return result;
}

bool CKXVManager::OnReporterValidationCompleted(const CReporterRunInfo& run) {
    bool result = false;
    try {
        if (!CanComplete()) {
            return false;
        }
        m_nextPerform = ePerformNone;
        const int code = run.GetResult();
        if (code != CReporterRunInfo::eReporterCanceled &&
            code != CReporterRunInfo::eReporterNotPerformed) {
            Replace(m_reporterValidator, new CRptValidator(*m_specSet->GetReporterSpecData(), run));
            result = m_dataManager->AddReporterResults(*m_input, *m_reporterValidator);
            PostMessageForValidationLogViewer(2);
        }
        const bool single = m_selType == eSelReporter;
        const bool all = m_selType == eSelAll;
        const bool lowBlank = code == CReporterRunInfo::eReporterLowBeadsBlank;
        const bool lowWell = code >= 3 && code <= 8;  // wells one to six
        if (code == CReporterRunInfo::eReporterCompleted) {
            if (single) {
                Information(IDS_REPORTER_COMPLETED);
                ShowValidationResults(nullptr);
            } else if (all) {
                m_nextPerform = ePerformClassify;
            }
        } else if (lowBlank || lowWell) {
            const int bead = code - 2;
            if (single) {
                Error(lowBlank ? LoadModuleString(IDS_REPORTER_LOW_BEADS_BLANK_ABORT)
                               : Formatted(IDS_REPORTER_LOW_BEADS_WELL_ABORT, bead));
            } else if (all &&
                       OkToContinue(lowBlank
                                        ? LoadModuleString(IDS_REPORTER_LOW_BEADS_BLANK_CONTINUE)
                                        : Formatted(IDS_REPORTER_LOW_BEADS_WELL_CONTINUE, bead))) {
                m_nextPerform = ePerformClassify;
            }
        } else if (all && code != CReporterRunInfo::eReporterNotPerformed) {
            ShowValidationResults(nullptr);  // aborted or canceled: the run ends here
        }
    } catch (const _com_error& error) {
        ShowError(error.Description());
    }
    return result;
}

bool CKXVManager::OnClassifyValidationCompleted(const CClassifyRunInfo& run) {
    bool result = false;
    try {
        if (!CanComplete()) {
            return false;
        }
        m_nextPerform = ePerformNone;
        const int code = run.GetResult();
        if (code >= CClassifyRunInfo::eClassifyLowBeadsA &&
            code <= CClassifyRunInfo::eClassifyLowBeadsE) {
            // Told first, whatever the selection; the result is still stored.
            const char letter[2] = {static_cast<char>('A' + code - 2), '\0'};
            Error(Formatted(IDS_CLASSIFY_LOW_BEADS_ABORT, letter));
        }
        if (code != CClassifyRunInfo::eClassifyCanceled &&
            code != CClassifyRunInfo::eClassifyNotPerformed) {
            Replace(m_classifyValidator,
                    new CClassifyValidator(*m_specSet->GetClassifySpecData(), run));
            result = m_dataManager->AddClassifyResults(*m_input, *m_classifyValidator);
            PostMessageForValidationLogViewer(3);
        }
        const bool single = m_selType == eSelClassify;
        const bool all = m_selType == eSelAll;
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
    } catch (const _com_error& error) {
        ShowError(error.Description());
    }
    return result;
}

const COleDateTime& CKXVManager::GetValidationLogTime() const {
    static const COleDateTime none = COleDateTime::Null();
    return m_input != nullptr ? m_input->GetValidationDateTime() : none;
}

bool CKXVManager::GetSpecificationData(const CString& name, CValidationSpecSet*& low,
                                       CValidationSpecSet*& high) {
    return m_dataManager->GetSpecificationData(name, low, high);
}

bool CKXVManager::AreResultsValid() const {
    return m_input != nullptr && m_nextPerform == ePerformNone &&
           (m_opticsValidator || m_reporterValidator || m_classifyValidator || m_fluidicsValidator);
}

bool CKXVManager::IsLastValidationPassed() const {
    if (!AreResultsValid()) {
        return false;
    }
    return (!m_opticsValidator || m_opticsValidator->IsResultsPassed()) &&
           (!m_reporterValidator || m_reporterValidator->IsResultsPassed()) &&
           (!m_classifyValidator || m_classifyValidator->IsResultsPassed()) &&
           (!m_fluidicsValidator || m_fluidicsValidator->IsCarryOverWithInSpec());
}

bool CKXVManager::IsAllResultsValid() const {
    return m_opticsValidator && m_reporterValidator && m_classifyValidator && m_fluidicsValidator;
}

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
    dialog.DoModal();
}

void CKXVManager::PostMessageForValidationLogViewer(unsigned int code) {
    static const unsigned message =
        kxv::ui::RegisterWindowMessage(GetValidationLogViewerMessageName());
    kxv::ui::PostBroadcast(message, static_cast<long>(code), 0);
}

bool CKXVManager::ValidationStartedAtFreeKey() {
    if (m_input == nullptr || m_dataManager == nullptr) {
        return false;
    }
    COleDateTime key;
    try {
        key = m_dataManager->StartValidationRun(*m_input, CKaxUtility::GetCurrentGMTDateTime());
    } catch (const _com_error& error) {
        ShowError(error.Description());
        return false;
    }
    return ValidationStarted(key, true);
}

const CValidationInput* CKXVManager::GetValidationInput() const {
    return m_input;
}
