// CClassifyValidator: judges one classify run against a classify specification, bead by bead
// (paired by rank of region number) and the DD efficiency. It owns copies of both.
#pragma once

#include <memory>

#include "specs/CClassifySpecData.h"
#include "validators/CClassifyRunInfo.h"

class CClassifyValidator {
public:
    CClassifyValidator(const CClassifySpecData& spec, const CClassifyRunInfo& run);
    CClassifyValidator(const CClassifyValidator& other);
    CClassifyValidator& operator=(const CClassifyValidator& other);
    virtual ~CClassifyValidator();

    const CString& GetSpecificationName() const { return m_spec->GetSpecName(); }
    const CClassifySpecData& GetValidationSpecSet() const { return *m_spec; }
    const CClassifyRunInfo& GetClassifyRunInfo() const { return *m_run; }

    // A valid run's bead must exceed its cut-off.
    bool IsBeadAPercentWithinSpec() const;
    bool IsBeadBPercentWithinSpec() const;
    bool IsBeadCPercentWithinSpec() const;
    bool IsBeadDPercentWithinSpec() const;
    bool IsBeadEPercentWithinSpec() const;
    // Passes at the minimum; the run's validity is not consulted.
    bool IsDDEfficiencyWithInSpec() const;
    bool IsResultsPassed() const;

    // The comparisons alone, also for values stored with a run.
    static bool IsBeadWithin(double efficiency, double cutoff);
    static bool IsDDEfficiencyWithin(const CClassifySpecData& spec, double efficiency);

private:
    bool IsBeadWithinSpec(double efficiency, double cutoff) const;

    std::unique_ptr<CClassifySpecData> m_spec;
    std::unique_ptr<CClassifyRunInfo> m_run;
};
