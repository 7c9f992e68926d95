// CValidationInput: copies own their input info.
#include "input/CValidationInput.h"

CValidationInput::CValidationInput(long validationType, const CKXValidationInputInfo& info,
                                   const COleDateTime& validationDateTime,
                                   const CString& controlNumber, const CString& specification,
                                   const COleDateTime& controlExpirationDate,
                                   bool expirationDateValid, bool dateStoredInGMT)
    : m_info(new CKXValidationInputInfo(info)),
      m_validationDateTime(validationDateTime),
      m_controlNumber(controlNumber),
      m_specification(specification),
      m_validationType(validationType),
      m_controlExpirationDate(controlExpirationDate),
      m_expirationDateValid(expirationDateValid),
      m_dateStoredInGMT(dateStoredInGMT) {}

CValidationInput::CValidationInput(const CValidationInput& other)
    : m_info(other.m_info ? new CKXValidationInputInfo(*other.m_info) : nullptr),
      m_validationDateTime(other.m_validationDateTime),
      m_controlNumber(other.m_controlNumber),
      m_specification(other.m_specification),
      m_validationType(other.m_validationType),
      m_controlExpirationDate(other.m_controlExpirationDate),
      m_expirationDateValid(other.m_expirationDateValid),
      m_dateStoredInGMT(other.m_dateStoredInGMT) {}

CValidationInput& CValidationInput::operator=(const CValidationInput& other) {
    if (this != &other) {
        CKXValidationInputInfo* info =
            other.m_info ? new CKXValidationInputInfo(*other.m_info) : nullptr;
        delete m_info;
        m_info = info;
        m_validationDateTime = other.m_validationDateTime;
        m_controlNumber = other.m_controlNumber;
        m_specification = other.m_specification;
        m_validationType = other.m_validationType;
        m_controlExpirationDate = other.m_controlExpirationDate;
        m_expirationDateValid = other.m_expirationDateValid;
        m_dateStoredInGMT = other.m_dateStoredInGMT;
    }
    return *this;
}

CValidationInput::~CValidationInput() {
    delete m_info;
}

void CValidationInput::SetValidationStart(const COleDateTime& validationDateTime,
                                          bool dateStoredInGMT) {
    m_validationDateTime = validationDateTime;
    m_dateStoredInGMT = dateStoredInGMT;
}

CString CValidationInput::GetUserName() const {
    return m_info ? m_info->GetUserName() : CString();
}
CString CValidationInput::GetAccessLevel() const {
    return m_info ? m_info->GetAccessLevel() : CString();
}
bool CValidationInput::IsCFREnabled() const {
    return m_info && m_info->IsCFREnabled();
}
CString CValidationInput::GetSerialNumber() const {
    return m_info ? m_info->GetSerialNumber() : CString();
}
CString CValidationInput::GetSoftwareVersion() const {
    return m_info ? m_info->GetSoftwareVersion() : CString();
}
bool CValidationInput::IsRP1TargetHigh() const {
    return m_info && m_info->IsPrevRP1TargetHigh();
}
