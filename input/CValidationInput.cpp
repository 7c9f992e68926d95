// CValidationInput: the run's start and what is read through the input info.
#include "input/CValidationInput.h"

// The info is held by value in m_info, so the pointer from GetInputInfo points into this object,
// stays valid as long as it does, and does not follow later changes to the caller's info.
CValidationInput::CValidationInput(long validationType, const CKXValidationInputInfo& info,
                                   const COleDateTime& validationDateTime,
                                   const CString& controlNumber, const CString& specification,
                                   const COleDateTime& controlExpirationDate,
                                   bool expirationDateValid, bool dateStoredInGMT)
    : m_info(info),
      m_validationDateTime(validationDateTime),
      m_controlNumber(controlNumber),
      m_specification(specification),
      m_validationType(validationType),
      m_controlExpirationDate(controlExpirationDate),
      m_expirationDateValid(expirationDateValid),
      m_dateStoredInGMT(dateStoredInGMT) {}

// Only the run's start changes; the control number, specification, validation type, expiration
// date and info keep what the constructor gave.
void CValidationInput::SetValidationStart(const COleDateTime& validationDateTime,
                                          bool dateStoredInGMT) {
    // The date-time and its GMT flag are always replaced together, so the flag goes on describing
    // the stored value; setting only one would make it read as GMT when it is local, or the
    // reverse.
    m_validationDateTime = validationDateTime;
    m_dateStoredInGMT = dateStoredInGMT;
}

// These getters return CString by value, not the info's references, so a caller's copy outlives a
// later assignment to this input.
CString CValidationInput::GetUserName() const {
    return m_info.GetUserName();
}
CString CValidationInput::GetAccessLevel() const {
    return m_info.GetAccessLevel();
}
bool CValidationInput::IsCFREnabled() const {
    return m_info.IsCFREnabled();
}
CString CValidationInput::GetSerialNumber() const {
    return m_info.GetSerialNumber();
}
CString CValidationInput::GetSoftwareVersion() const {
    return m_info.GetSoftwareVersion();
}
// High only when the info holds eHighRP1Target; eLowRP1Target and any other stored number count as
// not high.
bool CValidationInput::IsRP1TargetHigh() const {
    return m_info.IsPrevRP1TargetHigh();
}
