// CKXValidationInputInfo: copies own their CAL2 date.
#include "input/CKXValidationInputInfo.h"

#include "specs/CValidationSpecType.h"

namespace {

COleDateTime* CopyOrNull(const COleDateTime* date) {
    return date ? new COleDateTime(*date) : nullptr;
}

}  // namespace

CKXValidationInputInfo::CKXValidationInputInfo(const CString& userName, const CString& accessLevel,
                                               bool cfrEnabled, const CString& serialNumber,
                                               const CString& softwareVersion,
                                               enumRP1TargetType rp1TargetType,
                                               const COleDateTime* prevCAL2DateTime)
    : m_userName(userName),
      m_accessLevel(accessLevel),
      m_cfrEnabled(cfrEnabled),
      m_serialNumber(serialNumber),
      m_softwareVersion(softwareVersion),
      m_rp1TargetType(rp1TargetType),
      m_prevCAL2DateTime(CopyOrNull(prevCAL2DateTime)) {}

CKXValidationInputInfo::CKXValidationInputInfo(const CKXValidationInputInfo& other)
    : m_userName(other.m_userName),
      m_accessLevel(other.m_accessLevel),
      m_cfrEnabled(other.m_cfrEnabled),
      m_serialNumber(other.m_serialNumber),
      m_softwareVersion(other.m_softwareVersion),
      m_rp1TargetType(other.m_rp1TargetType),
      m_prevCAL2DateTime(CopyOrNull(other.m_prevCAL2DateTime)) {}

CKXValidationInputInfo& CKXValidationInputInfo::operator=(const CKXValidationInputInfo& other) {
    if (this != &other) {
        COleDateTime* date = CopyOrNull(other.m_prevCAL2DateTime);
        delete m_prevCAL2DateTime;
        m_prevCAL2DateTime = date;
        m_userName = other.m_userName;
        m_accessLevel = other.m_accessLevel;
        m_cfrEnabled = other.m_cfrEnabled;
        m_serialNumber = other.m_serialNumber;
        m_softwareVersion = other.m_softwareVersion;
        m_rp1TargetType = other.m_rp1TargetType;
    }
    return *this;
}

CKXValidationInputInfo::~CKXValidationInputInfo() {
    delete m_prevCAL2DateTime;
}

CString CKXValidationInputInfo::GetPrevRP1TargetTypeString() const {
    return CValidationSpecType::GetSpecTypeString(
        static_cast<CValidationSpecType::enumSpecType>(m_rp1TargetType));
}

bool CKXValidationInputInfo::operator==(const CKXValidationInputInfo& other) const {
    const bool sameDate = (!m_prevCAL2DateTime && !other.m_prevCAL2DateTime) ||
                          (m_prevCAL2DateTime && other.m_prevCAL2DateTime &&
                           *m_prevCAL2DateTime == *other.m_prevCAL2DateTime);
    return m_userName == other.m_userName && m_accessLevel == other.m_accessLevel &&
           m_serialNumber == other.m_serialNumber && m_softwareVersion == other.m_softwareVersion &&
           m_cfrEnabled == other.m_cfrEnabled && m_rp1TargetType == other.m_rp1TargetType &&
           sameDate;
}
