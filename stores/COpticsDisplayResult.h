// COpticsDisplayResult: a stored optics result as dialogs, reports and the log viewer show
// it: the run's input, the stored record, and a validator that judges the values again by
// today's specification.
#pragma once

#include <memory>

#include "stores/COpticsresults.h"
#include "stores/CValidationDisplayResult.h"
#include "validators/COptValidator.h"

class COpticsDisplayResult : public CValidationDisplayResult {
public:
    COpticsDisplayResult(const CValidationInput& input, const COpticsresults& record,
                         const COptValidator& validator);
    // Declared because the unique_ptr member rules out the implicit copy constructor and copy
    // assignment.
    COpticsDisplayResult(const COpticsDisplayResult& other);
    COpticsDisplayResult& operator=(const COpticsDisplayResult& other);
    virtual ~COpticsDisplayResult();

    // The measured values come from the validator's run info through Run(), not from the run info
    // kept inside m_record.
    double GetPMTVolatge() const { return Run().GetPMTVolatge(); }
    double GetDDMedian() const { return Run().GetDDMedian(); }
    double GetCL1Median() const { return Run().GetCL1Median(); }
    double GetCL2Median() const { return Run().GetCL2Median(); }
    double GetRPMedian() const { return Run().GetRPMedian(); }
    double GetCL1CVPercentage() const { return Run().GetCL1CVPercentage(); }
    double GetCL2CVPercentage() const { return Run().GetCL2CVPercentage(); }
    double GetRP1CVPercentage() const { return Run().GetRP1CVPercentage(); }
    double GetRP1TargetValue() const { return Run().GetRP1TargetVal(); }
    bool IsRP1TargetValueValid() const { return Run().IsRP1TargetValueValid(); }

    // The verdicts are the validator's own, not the in-range columns stored with the run, so they
    // can differ from what was stored.
    bool IsDDMedianWithinSpec() const { return m_validator->IsDDMedianWithinSpec(); }
    bool IsCL1MedianWithinSpec() const { return m_validator->IsCL1MedianWithinSpec(); }
    bool IsCL1PercentCVWithinSpec() const { return m_validator->IsCL1PercentCVWithinSpec(); }
    bool IsCL2MedianWithinSpec() const { return m_validator->IsCL2MedianWithinSpec(); }
    bool IsCL2PercentCVWithinSpec() const { return m_validator->IsCL2PercentCVWithinSpec(); }
    bool IsRP1MedianWithinSpec() const { return m_validator->IsRP1MedianWithinSpec(); }
    bool IsRP1PercentCVWithinSpec() const { return m_validator->IsRP1PercentCVWithinSpec(); }

    const COpticsSpecData& GetValidationSpecSet() const {
        return m_validator->GetValidationSpecSet();
    }
    // This is the same object that Run() returns: the validator's run info.
    const COpticalRunInfo& GetOpticalRunInfo() const { return Run(); }
    const COptValidator& GetValidator() const { return *m_validator; }
    const COpticsresults& GetRecord() const { return m_record; }
    // The result text is the stored one, while the verdicts above come from the validator.
    const CString& GetResult() const { return m_record.GetResult(); }
    // False for a result stored without a verdict; passed is then left as it was.
    bool GetPassFailStatus(bool& passed) const;

private:
    // Every run-value getter passes through here and dereferences m_validator without a check, so
    // it must never be null.
    const COpticalRunInfo& Run() const { return m_validator->GetOpticalRunInfo(); }

    // The stored record: result text, pass state and the run info as read from the table.
    COpticsresults m_record;
    // The owned validator, destroyed together with this object.
    std::unique_ptr<COptValidator> m_validator;
};
