// CValidationDisplayResult: a stored validation run as dialogs and reports show it; the base
// of the display results of the four procedures. It owns a copy of the run's input.
#pragma once

#include <optional>

#include "input/CValidationInput.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class CValidationDisplayResult {
public:
    // Holds no input: only a target of assignment.
    CValidationDisplayResult() = default;
    explicit CValidationDisplayResult(const CValidationInput& input);
    CValidationDisplayResult(const CValidationDisplayResult& other) = default;
    // Assigning from itself, or from an object without an input, leaves this one unchanged.
    CValidationDisplayResult& operator=(const CValidationDisplayResult& other);
    virtual ~CValidationDisplayResult() = default;

    // Null only after default construction.
    const CValidationInput* GetInputInfo() const { return m_input ? &*m_input : nullptr; }

    // The run's date-time as stored, and in local time when it was stored in UTC.
    COleDateTime GetActualDateTime() const;
    COleDateTime GetDisplayDateTime() const;
    // Empty for a null date, "Invalid DateTime" for an invalid one.
    CString GetDisplayDateTimeString() const;

    CString GetOpName() const;
    CString GetSerialNumber() const;
    CString GetAccessLevel() const;
    bool IsCFREnabled() const;

    CString GetControlKitID() const;
    // "NUMBER (High)", "NUMBER (Low)", or "NUMBER ()" for any other RP1 target type.
    CString GetFormattedControlKitID() const;
    bool ValidationAtHighPMT() const;

    COleDateTime GetExpirationDate() const;
    // "NA" and valid for a control number without an expiration date; otherwise the date
    // and the validity stored with the run.
    void GetExpirationDateDisplayDetails(CString& text, bool& valid) const;

private:
    std::optional<CValidationInput> m_input;
};
