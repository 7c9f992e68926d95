// Specification sets: one variant (low or high RP1 target) of a named specification, owning
// its four procedure parts. Copies clone every part, so two sets never share one.
#pragma once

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
    virtual CString GetSpecName() const = 0;
    virtual CValidationSpecType::enumSpecType GetSpecSetType() const = 0;

    // The parts, null in a set built without them.
    const COpticsSpecData* GetOpticsSpecData() const { return m_optics; }
    const CReporterSpecData* GetReporterSpecData() const { return m_reporter; }
    const CClassifySpecData* GetClassifySpecData() const { return m_classify; }
    const CFluidicsSpecData* GetFluidicsSpecData() const { return m_fluidics; }

    // Replaces this set's parts by clones of the other's.
    CValidationSpecSet& operator=(const CValidationSpecSet& other);

protected:
    CValidationSpecSet() = default;
    // Takes ownership of the four parts.
    CValidationSpecSet(COpticsSpecData* optics, CReporterSpecData* reporter,
                       CClassifySpecData* classify, CFluidicsSpecData* fluidics);
    CValidationSpecSet(const CValidationSpecSet& other);

    CString GetOpticsName() const;

private:
    // The store and the kit utility overwrite the values of an existing set's parts; the
    // parts keep their variant class. A set without parts ignores the call.
    friend class CKXSpecificationsHandler;
    friend class CValidationKitUtilityMgr;
    virtual void SetOpticsData(const COpticsSpecData& data);
    virtual void SetReporterData(const CReporterSpecData& data);
    virtual void SetClassifyData(const CClassifySpecData& data);
    virtual void SetFluidicsData(const CFluidicsSpecData& data);

    void DeleteParts();

    COpticsSpecData* m_optics = nullptr;
    CReporterSpecData* m_reporter = nullptr;
    CClassifySpecData* m_classify = nullptr;
    CFluidicsSpecData* m_fluidics = nullptr;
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
    CString GetSpecName() const override { return GetOpticsName(); }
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
    CString GetSpecName() const override { return GetOpticsName(); }
    CValidationSpecType::enumSpecType GetSpecSetType() const override {
        return CValidationSpecType::eHigh;
    }
};
