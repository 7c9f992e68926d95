// CFluidicsValidator: judges one fluidics run's carry-over against the fluidics
// specification's maximum. It owns copies of both.
#pragma once

#include <memory>

#include "specs/CFluidicsSpecData.h"
#include "validators/CFluidicsRunInfo.h"

class CFluidicsValidator {
public:
    CFluidicsValidator(const CFluidicsSpecData& spec, const CFluidicsRunInfo& run);
    CFluidicsValidator(const CFluidicsValidator& other);
    CFluidicsValidator& operator=(const CFluidicsValidator& other);
    virtual ~CFluidicsValidator();

    const CFluidicsRunInfo& GetFluidicsRunInfo() const { return *m_run; }
    const CFluidicsSpecData& GetValidationSpecSet() const { return *m_spec; }

    // A completed run with counted beads in the first well, at or below the maximum.
    bool IsCarryOverWithInSpec() const;
    // The comparison alone, also for a value stored with a run.
    static bool IsCarryOverWithin(const CFluidicsSpecData& spec, double carryOver);

private:
    std::unique_ptr<CFluidicsRunInfo> m_run;
    std::unique_ptr<CFluidicsSpecData> m_spec;
};
