// CClassifyValidator: the bead and DD efficiency checks.
#include "validators/CClassifyValidator.h"

// Takes its own copies, the spec through Clone and the run by copy, so later changes to the
// caller's objects do not reach the checks.
CClassifyValidator::CClassifyValidator(const CClassifySpecData& spec, const CClassifyRunInfo& run)
    : m_spec(spec.Clone()), m_run(std::make_unique<CClassifyRunInfo>(run)) {}

CClassifyValidator::CClassifyValidator(const CClassifyValidator& other)
    : m_spec(other.m_spec->Clone()), m_run(std::make_unique<CClassifyRunInfo>(*other.m_run)) {}

CClassifyValidator& CClassifyValidator::operator=(const CClassifyValidator& other) {
    if (this != &other) {
        // Clone builds the new spec before reset frees the old one; the run is assigned in place
        // because every constructor sets both pointers.
        m_spec.reset(other.m_spec->Clone());
        *m_run = *other.m_run;
    }
    return *this;
}

CClassifyValidator::~CClassifyValidator() = default;

bool CClassifyValidator::IsBeadWithin(double efficiency, double cutoff) {
    // Strictly greater: an efficiency equal to its cut-off fails, and a -1.0 marker fails any
    // cut-off of -1.0 or more.
    return efficiency > cutoff;
}

bool CClassifyValidator::IsDDEfficiencyWithin(const CClassifySpecData& spec, double efficiency) {
    // At or above the minimum passes, unlike the strict bead comparison.
    return efficiency >= spec.GetMinPercentDDEfficiency();
}

bool CClassifyValidator::IsBeadWithinSpec(double efficiency, double cutoff) const {
    // A run that was not performed or lacks exactly five regions fails every bead check, whatever
    // the values.
    return m_run->IsValid() && IsBeadWithin(efficiency, cutoff);
}

bool CClassifyValidator::IsBeadAPercentWithinSpec() const {
    return IsBeadWithinSpec(m_run->GetClassifyBeadAEfficiencyValue(),
                            m_spec->GetMinPercentCutoffBeadA());
}
bool CClassifyValidator::IsBeadBPercentWithinSpec() const {
    return IsBeadWithinSpec(m_run->GetClassifyBeadBEfficiencyValue(),
                            m_spec->GetMinPercentCutoffBeadB());
}
bool CClassifyValidator::IsBeadCPercentWithinSpec() const {
    return IsBeadWithinSpec(m_run->GetClassifyBeadCEfficiencyValue(),
                            m_spec->GetMinPercentCutoffBeadC());
}
bool CClassifyValidator::IsBeadDPercentWithinSpec() const {
    return IsBeadWithinSpec(m_run->GetClassifyBeadDEfficiencyValue(),
                            m_spec->GetMinPercentCutoffBeadD());
}
bool CClassifyValidator::IsBeadEPercentWithinSpec() const {
    return IsBeadWithinSpec(m_run->GetClassifyBeadEEfficiencyValue(),
                            m_spec->GetMinPercentCutoffBeadE());
}

bool CClassifyValidator::IsDDEfficiencyWithInSpec() const {
    return IsDDEfficiencyWithin(*m_spec, m_run->GetDDEfficiencyVal());
}

bool CClassifyValidator::IsResultsPassed() const {
    // Stops at the first failing check; the DD efficiency is compared last, only when all five
    // beads pass.
    return IsBeadAPercentWithinSpec() && IsBeadBPercentWithinSpec() && IsBeadCPercentWithinSpec() &&
           IsBeadDPercentWithinSpec() && IsBeadEPercentWithinSpec() && IsDDEfficiencyWithInSpec();
}
