// CFluidicsDisplayResult: a stored fluidics result, judged again by today's specification.
#pragma once

#include <memory>

#include "stores/CFluidicsResults.h"
#include "stores/CValidationDisplayResult.h"
#include "validators/CFluidicsValidator.h"

class CFluidicsDisplayResult : public CValidationDisplayResult {
public:
    CFluidicsDisplayResult(const CValidationInput& input, const CFluidicsResults& record,
                           const CFluidicsValidator& validator);
    CFluidicsDisplayResult(const CFluidicsDisplayResult& other);
    CFluidicsDisplayResult& operator=(const CFluidicsDisplayResult& other);
    virtual ~CFluidicsDisplayResult();

    // The verdict and the specification come from the validator held here, not from the stored
    // record.
    bool IsCarryOverWithInSpec() const { return m_validator->IsCarryOverWithInSpec(); }
    const CFluidicsSpecData& GetValidationSpec() const {
        return m_validator->GetValidationSpecSet();
    }
    const CFluidicsRunInfo& GetFluidicsRunInfo() const { return Run(); }
    const CFluidicsValidator& GetValidator() const { return *m_validator; }

    // The measured values are read from the validator's run info, not from the run info kept
    // inside m_record.
    double GetPMTVolatge() const { return Run().GetPMTVoltage(); }
    double GetCarryOverPercent() const { return Run().GetCarryOverPercent(); }
    double GetRP1TargetValue() const { return Run().GetRP1TargetVal(); }
    bool IsRP1TargetValueValid() const { return Run().IsRP1TargetValueValid(); }

    // This is the text saved with the run, which may differ from what IsCarryOverWithInSpec now
    // says.
    const CString& GetResult() const { return m_record.GetResult(); }
    bool GetPassFailStatus(bool& passed) const;
    const CFluidicsResults& GetRecord() const { return m_record; }

private:
    // Every run getter goes through here, so m_validator must be non-null whenever any of them is
    // called.
    const CFluidicsRunInfo& Run() const { return m_validator->GetFluidicsRunInfo(); }

    CFluidicsResults m_record;
    // A unique_ptr cannot be copied, so copies of the class depend on the copy constructor and
    // assignment declared above.
    std::unique_ptr<CFluidicsValidator> m_validator;
};
