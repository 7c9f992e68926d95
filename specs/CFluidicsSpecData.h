// The fluidics specification: the largest carry-over, in percent, a fluidics run may show, for
// one named specification and one RP1-target variant.
#pragma once

#include "platform/types/CString.h"
#include "specs/CValidationSpecType.h"

class CFluidicsSpecData {
public:
    explicit CFluidicsSpecData(const CString& name) : m_name(name) {}
    CFluidicsSpecData(const CFluidicsSpecData&) = default;
    CFluidicsSpecData& operator=(const CFluidicsSpecData&) = default;
    virtual ~CFluidicsSpecData() = default;

    virtual CFluidicsSpecData* Clone() const = 0;
    virtual CValidationSpecType::enumSpecType GetSpecType() const = 0;
    virtual double AcceptableCarryOverPercent() const = 0;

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
class CFluidicsLowSpecData : public CFluidicsSpecData {
public:
    CFluidicsLowSpecData(const CString& name, double carryOverPercent) : CFluidicsSpecData(name) {
        SetCarryOverPercent(carryOverPercent);
    }

    CFluidicsSpecData* Clone() const override { return new CFluidicsLowSpecData(*this); }
    CValidationSpecType::enumSpecType GetSpecType() const override {
        return CValidationSpecType::eLow;
    }
    double AcceptableCarryOverPercent() const override { return 100.0; }
};

// The variant for the high RP1 target; judged the same way as the low one.
class CFluidicsHighSpecData : public CFluidicsSpecData {
public:
    CFluidicsHighSpecData(const CString& name, double carryOverPercent) : CFluidicsSpecData(name) {
        SetCarryOverPercent(carryOverPercent);
    }

    CFluidicsSpecData* Clone() const override { return new CFluidicsHighSpecData(*this); }
    CValidationSpecType::enumSpecType GetSpecType() const override {
        return CValidationSpecType::eHigh;
    }
    double AcceptableCarryOverPercent() const override { return 100.0; }
};
