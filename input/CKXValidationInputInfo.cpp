// CKXValidationInputInfo: the type text and equality.
#include "input/CKXValidationInputInfo.h"

#include "specs/CValidationSpecType.h"

// The optional is filled only for a non-null pointer, from the pointed-to date, so the object
// holds its own date and a null pointer leaves it empty; GetPrevCAL2DateTime then returns null
// again.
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
      m_prevCAL2DateTime(prevCAL2DateTime ? std::optional<COleDateTime>(*prevCAL2DateTime)
                                          : std::nullopt) {}

CString CKXValidationInputInfo::GetPrevRP1TargetTypeString() const {
    // The cast relies on both enums numbering low as 0 and high as 1, so the spec type's own text
    // serves as the RP1 target text; any other stored number is passed on to GetSpecTypeString as
    // it is.
    return CValidationSpecType::GetSpecTypeString(
        static_cast<CValidationSpecType::enumSpecType>(m_rp1TargetType));
}

bool CKXValidationInputInfo::operator==(const CKXValidationInputInfo& other) const {
    // All seven fields take part; through std::optional two absent CAL2 dates are equal, an absent
    // and a present date differ, and two present dates compare by COleDateTime's own equality.
    return m_userName == other.m_userName && m_accessLevel == other.m_accessLevel &&
           m_serialNumber == other.m_serialNumber && m_softwareVersion == other.m_softwareVersion &&
           m_cfrEnabled == other.m_cfrEnabled && m_rp1TargetType == other.m_rp1TargetType &&
           m_prevCAL2DateTime == other.m_prevCAL2DateTime;
}
