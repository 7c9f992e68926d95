// The fluidics specification: the largest carry-over, in percent, a fluidics run may show, for
// one named specification and one RP1-target variant.
#pragma once

#include "platform/types/CString.h"
#include "specs/CValidationSpecType.h"

class CFluidicsSpecData {
public:
    CFluidicsSpecData(const CString& name, double carryOverPercent)
        : m_name(name), m_carryOverPercent(carryOverPercent) {}
    CFluidicsSpecData(const CFluidicsSpecData&) = default;
    CFluidicsSpecData& operator=(const CFluidicsSpecData&) = default;
    virtual ~CFluidicsSpecData() = default;

    virtual CFluidicsSpecData* Clone() const = 0;
    virtual CValidationSpecType::enumSpecType GetSpecType() const = 0;
    // Both variants offer the same bound.
    virtual double AcceptableCarryOverPercent() const { return 100.0; }

    const CString& GetSpecName() const { return m_name; }
    double GetCarryOverPercentVal() const { return m_carryOverPercent; }
    // Stored unchanged, also above the acceptable percent.
    void SetCarryOverPercent(double percent) { m_carryOverPercent = percent; }

    // Label "% Carryover", value "< or = 0.5%": a run passes at the maximum.
    void GetCarryOverSpecString(CString& label, CString& value) const;

    bool operator==(const CFluidicsSpecData& other) const {
        return m_name == other.m_name && m_carryOverPercent == other.m_carryOverPercent;
    }

private:
    CString m_name;
    double m_carryOverPercent = 0.0;
};

// The variant for the low RP1 target.
class CFluidicsLowSpecData
    : public CSpecVariant<CFluidicsSpecData, CFluidicsLowSpecData, CValidationSpecType::eLow> {
public:
    using CSpecVariant::CSpecVariant;
};

// The variant for the high RP1 target; judged the same way as the low one.
class CFluidicsHighSpecData
    : public CSpecVariant<CFluidicsSpecData, CFluidicsHighSpecData, CValidationSpecType::eHigh> {
public:
    using CSpecVariant::CSpecVariant;
};
