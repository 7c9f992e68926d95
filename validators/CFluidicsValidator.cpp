// CFluidicsValidator: the carry-over check.
#include "validators/CFluidicsValidator.h"

CFluidicsValidator::CFluidicsValidator(const CFluidicsSpecData& spec, const CFluidicsRunInfo& run)
    : m_run(std::make_unique<CFluidicsRunInfo>(run)), m_spec(spec.Clone()) {}

CFluidicsValidator::CFluidicsValidator(const CFluidicsValidator& other)
    : m_run(std::make_unique<CFluidicsRunInfo>(*other.m_run)), m_spec(other.m_spec->Clone()) {}

CFluidicsValidator& CFluidicsValidator::operator=(const CFluidicsValidator& other) {
    if (this != &other) {
        // Clone builds the new spec before reset frees the old one.
        m_spec.reset(other.m_spec->Clone());
        *m_run = *other.m_run;
    }
    return *this;
}

CFluidicsValidator::~CFluidicsValidator() = default;

bool CFluidicsValidator::IsCarryOverWithInSpec() const {
    unsigned int first = 0;
    unsigned int second = 0;
    // Fetches both counts by reference so the zero check below can see the first well.
    m_run->GetWellsRegionCount(first, second);
    // An empty first well has no carry-over to judge; its -1.0 marker must not pass.
    if (!m_run->IsCarryOverValid() || first == 0) {
        return false;
    }
    // Example: 1.5 percent carry-over against a maximum of 2.0 passes, and a value equal to the
    // maximum also passes.
    return IsCarryOverWithin(*m_spec, m_run->GetCarryOverPercent());
}

bool CFluidicsValidator::IsCarryOverWithin(const CFluidicsSpecData& spec, double carryOver) {
    // At or below the maximum; a NaN value compares false and fails.
    return carryOver <= spec.GetCarryOverPercentVal();
}
