// CValidationInput: what one validation run is run against, made by the validation manager
// once the operator has chosen a control number; it becomes the run's stored row.
#pragma once

#include "input/CKXValidationInputInfo.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class CValidationInput {
public:
    // validationType: the manager's validation selection (optics, reporter, classify,
    // fluidics or all). The info is copied.
    CValidationInput(long validationType, const CKXValidationInputInfo& info,
                     const COleDateTime& validationDateTime, const CString& controlNumber,
                     const CString& specification, const COleDateTime& controlExpirationDate,
                     bool expirationDateValid, bool dateStoredInGMT);
    CValidationInput(const CValidationInput& other) = default;
    CValidationInput& operator=(const CValidationInput& other) = default;
    virtual ~CValidationInput() = default;

    // The host's start of the run replaces the date-time chosen at selection.
    void SetValidationStart(const COleDateTime& validationDateTime, bool dateStoredInGMT);

    const CKXValidationInputInfo* GetInputInfo() const { return &m_info; }
    const COleDateTime& GetValidationDateTime() const { return m_validationDateTime; }
    const CString& GetControlNumber() const { return m_controlNumber; }
    const CString& GetSpecification() const { return m_specification; }
    long GetValidationType() const { return m_validationType; }
    const COleDateTime& GetControlExpirationDate() const { return m_controlExpirationDate; }
    bool IsExpirationDateValid() const { return m_expirationDateValid; }
    bool IsDateStoredInGMT() const { return m_dateStoredInGMT; }

    // Read through the info.
    CString GetUserName() const;
    CString GetAccessLevel() const;
    bool IsCFREnabled() const;
    CString GetSerialNumber() const;
    CString GetSoftwareVersion() const;
    bool IsRP1TargetHigh() const;

private:
    CKXValidationInputInfo m_info;
    COleDateTime m_validationDateTime;
    CString m_controlNumber;
    CString m_specification;
    long m_validationType;
    COleDateTime m_controlExpirationDate;
    bool m_expirationDateValid;
    bool m_dateStoredInGMT;
};
