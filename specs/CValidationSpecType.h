// CValidationSpecType: the tag naming which variant of a specification is meant, the one for
// the instrument's low or for its high RP1 target.
#pragma once

#include "platform/types/CString.h"

class CValidationSpecType {
public:
    // A fixed underlying type, so that any stored number is a value of the type.
    enum enumSpecType : int { eLow = 0, eHigh = 1 };

    CValidationSpecType(enumSpecType type) : m_type(type) {}  // NOLINT: a tag converts freely
    CValidationSpecType& operator=(const CValidationSpecType&) = default;
    CValidationSpecType(const CValidationSpecType&) = default;

    enumSpecType GetType() const { return m_type; }

    // "Low" for 0, "High" for 1, empty for anything else, loaded from the module's own
    // string table whatever table the host has made current.
    static CString GetSpecTypeString(enumSpecType type);
    CString GetSpecTypeString() const { return GetSpecTypeString(m_type); }

private:
    enumSpecType m_type;
};
