// COptValidator: inclusive range checks of the seven optics values.
#include "validators/COptValidator.h"

bool COptValidator::IsWithin(double value, const COpticsSpecData::Range& range) {
    // Both ends are included, so 2.0 passes the range (2.0, 5.0); a -1.0 unmeasured value fails
    // unless the range takes in -1.0.
    return range.first <= value && value <= range.second;
}

COptValidator::COptValidator(const COpticsSpecData& spec, const COpticalRunInfo& run)
    : m_spec(spec.Clone()), m_run(std::make_unique<COpticalRunInfo>(run)) {}

COptValidator::COptValidator(const COptValidator& other)
    : m_spec(other.m_spec->Clone()), m_run(std::make_unique<COpticalRunInfo>(*other.m_run)) {}

COptValidator& COptValidator::operator=(const COptValidator& other) {
    if (this != &other) {
        // Clone runs before reset frees the old spec; the run is copied in place.
        m_spec.reset(other.m_spec->Clone());
        *m_run = *other.m_run;
    }
    return *this;
}

// Both owned objects are freed by their unique pointers.
COptValidator::~COptValidator() = default;

bool COptValidator::IsDDMedianWithinSpec() const {
    return IsWithin(m_run->GetDDMedian(), m_spec->GetDDMedianRange());
}
bool COptValidator::IsCL1MedianWithinSpec() const {
    return IsWithin(m_run->GetCL1Median(), m_spec->GetCL1MedianRange());
}
bool COptValidator::IsCL1PercentCVWithinSpec() const {
    return IsWithin(m_run->GetCL1CVPercentage(), m_spec->GetCL1PercentCVRange());
}
bool COptValidator::IsCL2MedianWithinSpec() const {
    return IsWithin(m_run->GetCL2Median(), m_spec->GetCL2MedianRange());
}
bool COptValidator::IsCL2PercentCVWithinSpec() const {
    return IsWithin(m_run->GetCL2CVPercentage(), m_spec->GetCL2PercentCVRange());
}
bool COptValidator::IsRP1MedianWithinSpec() const {
    // The run's median for this range comes from GetRPMedian, which returns the stored RP1 median.
    return IsWithin(m_run->GetRPMedian(), m_spec->GetRP1MedianRange());
}
bool COptValidator::IsRP1PercentCVWithinSpec() const {
    return IsWithin(m_run->GetRP1CVPercentage(), m_spec->GetRP1PercentCVRange());
}

bool COptValidator::IsResultsPassed() const {
    // Stops at the first out-of-range value in the order written; a range whose first end lies
    // above its second fails every value.
    return IsDDMedianWithinSpec() && IsCL1MedianWithinSpec() && IsCL1PercentCVWithinSpec() &&
           IsCL2MedianWithinSpec() && IsCL2PercentCVWithinSpec() && IsRP1MedianWithinSpec() &&
           IsRP1PercentCVWithinSpec();
}
