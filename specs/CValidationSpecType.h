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

// One variant of a procedure's specification: the procedure's class Base, typed Type, whose
// Clone copies the variant class itself.
template <typename Base, typename Variant, CValidationSpecType::enumSpecType Type>
class CSpecVariant : public Base {
public:
    using Base::Base;

    Base* Clone() const override { return new Variant(static_cast<const Variant&>(*this)); }
    CValidationSpecType::enumSpecType GetSpecType() const override { return Type; }
};
