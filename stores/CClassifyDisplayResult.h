// CClassifyDisplayResult: a stored classify result, judged again by today's specification.
#pragma once

#include <memory>

#include "stores/CClassifyResults.h"
#include "stores/CValidationDisplayResult.h"
#include "validators/CClassifyValidator.h"

// Pairs a stored classify record, kept by value, with a validator the object owns through a
// unique_ptr, so copying depends on the declared copy constructor and assignment rather than on
// defaults. The spec checks, the spec set and every run value (PMT voltage, RP1 target, DD
// efficiency, per-bead efficiencies) are read from the validator and its CClassifyRunInfo, never
// from the run info inside the record. Only GetResult reads the record, returning its stored text.
// A display result therefore shows the validator's view of the run beside the verdict text saved
// with it. Every accessor except GetResult and GetRecord dereferences m_validator, so it must be
// non-null.
class CClassifyDisplayResult : public CValidationDisplayResult {
public:
    CClassifyDisplayResult(const CValidationInput& input, const CClassifyResults& record,
                           const CClassifyValidator& validator);
    CClassifyDisplayResult(const CClassifyDisplayResult& other);
    CClassifyDisplayResult& operator=(const CClassifyDisplayResult& other);
    virtual ~CClassifyDisplayResult();

    bool IsBeadAPercentWithinSpec() const { return m_validator->IsBeadAPercentWithinSpec(); }
    bool IsBeadBPercentWithinSpec() const { return m_validator->IsBeadBPercentWithinSpec(); }
    bool IsBeadCPercentWithinSpec() const { return m_validator->IsBeadCPercentWithinSpec(); }
    bool IsBeadDPercentWithinSpec() const { return m_validator->IsBeadDPercentWithinSpec(); }
    bool IsBeadEPercentWithinSpec() const { return m_validator->IsBeadEPercentWithinSpec(); }
    bool IsDDEfficencyWithInSpec() const { return m_validator->IsDDEfficiencyWithInSpec(); }
    const CClassifySpecData& GetValidationSpecSet() const {
        return m_validator->GetValidationSpecSet();
    }
    const CClassifyValidator& GetValidator() const { return *m_validator; }

    double GetPMTVolatge() const { return Run().GetPMTVoltage(); }
    double GetDDEfficiencyVal() const { return Run().GetDDEfficiencyVal(); }
    double GetRP1TargetValue() const { return Run().GetRP1TargetVal(); }
    bool IsRP1TargetValueValid() const { return Run().IsRP1TargetValueValid(); }
    double GetClassifyBeadAEfficiencyValue() const {
        return Run().GetClassifyBeadAEfficiencyValue();
    }
    double GetClassifyBeadBEfficiencyValue() const {
        return Run().GetClassifyBeadBEfficiencyValue();
    }
    double GetClassifyBeadCEfficiencyValue() const {
        return Run().GetClassifyBeadCEfficiencyValue();
    }
    double GetClassifyBeadDEfficiencyValue() const {
        return Run().GetClassifyBeadDEfficiencyValue();
    }
    double GetClassifyBeadEEfficiencyValue() const {
        return Run().GetClassifyBeadEEfficiencyValue();
    }
    const CClassifyRunInfo& GetClassifyRunInfo() const { return Run(); }

    const CString& GetResult() const { return m_record.GetResult(); }
    bool GetPassFailStatus(bool& passed) const;
    const CClassifyResults& GetRecord() const { return m_record; }

private:
    const CClassifyRunInfo& Run() const { return m_validator->GetClassifyRunInfo(); }

    CClassifyResults m_record;
    std::unique_ptr<CClassifyValidator> m_validator;
};
