// COptValidator: judges one optics run against an optics specification, value by value.
// It owns copies of both, so the caller's objects may go away once it is built.
#pragma once

#include <memory>

#include "specs/COpticsSpecData.h"
#include "validators/COpticalRunInfo.h"

class COptValidator {
public:
    COptValidator(const COpticsSpecData& spec, const COpticalRunInfo& run);
    COptValidator(const COptValidator& other);
    COptValidator& operator=(const COptValidator& other);
    virtual ~COptValidator();

    const COpticsSpecData& GetValidationSpecSet() const { return *m_spec; }
    const COpticalRunInfo& GetOpticalRunInfo() const { return *m_run; }
    const CString& GetSpecificationName() const { return m_spec->GetSpecName(); }

    // Each measured value against its closed range; NaN fails.
    bool IsDDMedianWithinSpec() const;
    bool IsCL1MedianWithinSpec() const;
    bool IsCL1PercentCVWithinSpec() const;
    bool IsCL2MedianWithinSpec() const;
    bool IsCL2PercentCVWithinSpec() const;
    bool IsRP1MedianWithinSpec() const;
    bool IsRP1PercentCVWithinSpec() const;
    // All seven; the run's result code is not consulted.
    bool IsResultsPassed() const;

    // The comparison of every optics value: within the closed range; NaN fails.
    static bool IsWithin(double value, const COpticsSpecData::Range& range);

private:
    std::unique_ptr<COpticsSpecData> m_spec;
    std::unique_ptr<COpticalRunInfo> m_run;
};
