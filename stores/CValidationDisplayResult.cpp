// CValidationDisplayResult: the run's fields as they are displayed.
#include "stores/CValidationDisplayResult.h"

#include "platform/utility/CKaxUtility.h"

CValidationDisplayResult::CValidationDisplayResult(const CValidationInput& input)
    : m_input(input) {}

CValidationDisplayResult& CValidationDisplayResult::operator=(
    const CValidationDisplayResult& other) {
    // Assigning from an object with no input leaves this object's input unchanged.
    if (this != &other && other.m_input) {
        m_input = other.m_input;
    }
    return *this;
}

COleDateTime CValidationDisplayResult::GetActualDateTime() const {
    // Every getter here checks m_input first and falls back to a default-constructed date, an
    // empty string or false.
    return m_input ? m_input->GetValidationDateTime() : COleDateTime();
}

COleDateTime CValidationDisplayResult::GetDisplayDateTime() const {
    const COleDateTime stored = GetActualDateTime();
    // Converted to local time only when the input says the date was stored in GMT; otherwise the
    // stored value is shown as it is.
    return m_input && m_input->IsDateStoredInGMT() ? CKaxUtility::GetLocalTime(stored) : stored;
}

CString CValidationDisplayResult::GetDisplayDateTimeString() const {
    return GetDisplayDateTime().Format(CKaxUtility::GetUniversalDateTimeDisplayFormat());
}

CString CValidationDisplayResult::GetOpName() const {
    return m_input ? m_input->GetUserName() : CString();
}

CString CValidationDisplayResult::GetSerialNumber() const {
    return m_input ? m_input->GetSerialNumber() : CString();
}

CString CValidationDisplayResult::GetAccessLevel() const {
    return m_input ? m_input->GetAccessLevel() : CString();
}

bool CValidationDisplayResult::IsCFREnabled() const {
    return m_input && m_input->IsCFREnabled();
}

CString CValidationDisplayResult::GetControlKitID() const {
    return m_input ? m_input->GetControlNumber() : CString();
}

CString CValidationDisplayResult::GetFormattedControlKitID() const {
    const CKXValidationInputInfo* info = m_input ? m_input->GetInputInfo() : nullptr;
    // The control number is followed by the type text in brackets. For example, K1 and T give "K1
    // (T)"; without input info the result is "K1 ()".
    CString text;
    text.Format("%s (%s)", GetControlKitID().GetString(),
                info ? info->GetPrevRP1TargetTypeString().GetString() : "");
    return text;
}

bool CValidationDisplayResult::ValidationAtHighPMT() const {
    const CKXValidationInputInfo* info = m_input ? m_input->GetInputInfo() : nullptr;
    // False when there is no input or no input info.
    return info && info->IsPrevRP1TargetHigh();
}

COleDateTime CValidationDisplayResult::GetExpirationDate() const {
    return m_input ? m_input->GetControlExpirationDate() : COleDateTime();
}

void CValidationDisplayResult::GetExpirationDateDisplayDetails(CString& text, bool& valid) const {
    const COleDateTime expiration = GetExpirationDate();
    // An expiration equal to CKaxUtility's default date means there is no date to show: the text
    // is "NA" and it counts as valid.
    if (expiration == CKaxUtility::GetDefaultDateTime()) {
        text = "NA";
        valid = true;
        return;
    }
    text = expiration.Format(CKaxUtility::GetUniversalDateDisplayFormat());
    // A real date is formatted, and it is valid only when an input exists and reports the date as
    // valid.
    valid = m_input && m_input->IsExpirationDateValid();
}
