// CKXValidationInputInfo: who runs a validation on which instrument, as the host reports it,
// with the RP1 target type and date of the instrument's last CAL2 calibration.
#pragma once

#include <optional>

#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class CKXValidationInputInfo {
public:
    // The numbering of CValidationSpecType::enumSpecType.
    enum enumRP1TargetType : int { eLowRP1Target = 0, eHighRP1Target = 1 };

    // prevCAL2DateTime may be null (no calibration known); a given date is copied.
    CKXValidationInputInfo(const CString& userName, const CString& accessLevel, bool cfrEnabled,
                           const CString& serialNumber, const CString& softwareVersion,
                           enumRP1TargetType rp1TargetType, const COleDateTime* prevCAL2DateTime);
    CKXValidationInputInfo(const CKXValidationInputInfo& other) = default;
    CKXValidationInputInfo& operator=(const CKXValidationInputInfo& other) = default;
    ~CKXValidationInputInfo() = default;

    const CString& GetUserName() const { return m_userName; }
    const CString& GetAccessLevel() const { return m_accessLevel; }
    bool IsCFREnabled() const { return m_cfrEnabled; }
    const CString& GetSerialNumber() const { return m_serialNumber; }
    const CString& GetSoftwareVersion() const { return m_softwareVersion; }
    enumRP1TargetType GetPrevRP1TargetType() const { return m_rp1TargetType; }
    const COleDateTime* GetPrevCAL2DateTime() const {
        return m_prevCAL2DateTime ? &*m_prevCAL2DateTime : nullptr;
    }

    bool IsPrevRP1TargetHigh() const { return m_rp1TargetType == eHighRP1Target; }
    // "Low", "High", or empty for any other type.
    CString GetPrevRP1TargetTypeString() const;

    bool operator==(const CKXValidationInputInfo& other) const;

private:
    CString m_userName;
    CString m_accessLevel;
    bool m_cfrEnabled;
    CString m_serialNumber;
    CString m_softwareVersion;
    enumRP1TargetType m_rp1TargetType;
    std::optional<COleDateTime> m_prevCAL2DateTime;
};
