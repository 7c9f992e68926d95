// Specification sets: one variant (low or high RP1 target) of a named specification, owning
// its four procedure parts. Copies clone every part, so two sets never share one.
#pragma once

#include <memory>

#include "platform/types/CString.h"
#include "specs/CClassifySpecData.h"
#include "specs/CFluidicsSpecData.h"
#include "specs/COpticsSpecData.h"
#include "specs/CReporterSpecData.h"
#include "specs/CValidationSpecType.h"

class CValidationSpecSet {
public:
    virtual ~CValidationSpecSet();

    virtual CValidationSpecSet* Clone() const = 0;
    // The optics part's name, which every part carries; empty without parts.
    virtual CString GetSpecName() const;
    virtual CValidationSpecType::enumSpecType GetSpecSetType() const = 0;

    // The parts, null in a set built without them.
    const COpticsSpecData* GetOpticsSpecData() const { return m_optics.get(); }
    const CReporterSpecData* GetReporterSpecData() const { return m_reporter.get(); }
    const CClassifySpecData* GetClassifySpecData() const { return m_classify.get(); }
    const CFluidicsSpecData* GetFluidicsSpecData() const { return m_fluidics.get(); }

    // Replaces this set's parts by clones of the other's.
    CValidationSpecSet& operator=(const CValidationSpecSet& other);

protected:
    CValidationSpecSet() = default;
    CValidationSpecSet(std::unique_ptr<COpticsSpecData> optics,
                       std::unique_ptr<CReporterSpecData> reporter,
                       std::unique_ptr<CClassifySpecData> classify,
                       std::unique_ptr<CFluidicsSpecData> fluidics);
    CValidationSpecSet(const CValidationSpecSet& other);

private:
    // The store and the kit utility overwrite the values of an existing set's parts; the
    // parts keep their variant class. A set without parts ignores the call.
    friend class CKXSpecificationsHandler;
    friend class CValidationKitUtilityMgr;
    virtual void SetOpticsData(const COpticsSpecData& data);
    virtual void SetReporterData(const CReporterSpecData& data);
    virtual void SetClassifyData(const CClassifySpecData& data);
    virtual void SetFluidicsData(const CFluidicsSpecData& data);

    std::unique_ptr<COpticsSpecData> m_optics;
    std::unique_ptr<CReporterSpecData> m_reporter;
    std::unique_ptr<CClassifySpecData> m_classify;
    std::unique_ptr<CFluidicsSpecData> m_fluidics;
};

// The variant for the low RP1 target.
class CValidationLowSpecSet : public CValidationSpecSet {
public:
    CValidationLowSpecSet() = default;
    CValidationLowSpecSet(const COpticsLowSpecData& optics, const CReporterLowSpecData& reporter,
                          const CClassifyLowSpecData& classify,
                          const CFluidicsLowSpecData& fluidics);
    CValidationLowSpecSet(const CValidationLowSpecSet&) = default;
    CValidationLowSpecSet& operator=(const CValidationLowSpecSet&) = default;

    CValidationSpecSet* Clone() const override { return new CValidationLowSpecSet(*this); }
    CValidationSpecType::enumSpecType GetSpecSetType() const override {
        return CValidationSpecType::eLow;
    }
};

// The variant for the high RP1 target.
class CValidationHighSpecSet : public CValidationSpecSet {
public:
    CValidationHighSpecSet(const COpticsHighSpecData& optics, const CReporterHighSpecData& reporter,
                           const CClassifyHighSpecData& classify,
                           const CFluidicsHighSpecData& fluidics);
    CValidationHighSpecSet(const CValidationHighSpecSet&) = default;
    CValidationHighSpecSet& operator=(const CValidationHighSpecSet&) = default;

    CValidationSpecSet* Clone() const override { return new CValidationHighSpecSet(*this); }
    CValidationSpecType::enumSpecType GetSpecSetType() const override {
        return CValidationSpecType::eHigh;
    }
};
