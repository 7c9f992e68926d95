// The classify specification: the minimum classification percentage of each of five bead
// regions (beads A to E, in ascending region order) and the minimum DD efficiency.
#pragma once

#include <map>
#include <utility>

#include "platform/types/CString.h"
#include "specs/CValidationSpecType.h"

class CClassifySpecData {
public:
    CClassifySpecData(const CString& name, std::map<int, double> regionMinCutoffs,
                      double minDDEfficiency);
    CClassifySpecData(const CClassifySpecData&) = default;
    CClassifySpecData& operator=(const CClassifySpecData&) = default;
    virtual ~CClassifySpecData() = default;

    virtual CClassifySpecData* Clone() const = 0;
    virtual CValidationSpecType::enumSpecType GetSpecType() const = 0;

    const CString& GetSpecName() const { return m_name; }
    const std::map<int, double>& GetRegionMinCutOffs() const { return m_regionMinCutoffs; }
    double GetMinPercentDDEfficiency() const { return m_minDDEfficiency; }

    // Region and cut-off of beads A to E; 0 and 0.0 unless the map holds exactly five regions.
    int GetBeadARegion() const { return GetBeadRegion(0); }
    int GetBeadBRegion() const { return GetBeadRegion(1); }
    int GetBeadCRegion() const { return GetBeadRegion(2); }
    int GetBeadDRegion() const { return GetBeadRegion(3); }
    int GetBeadERegion() const { return GetBeadRegion(4); }
    double GetMinPercentCutoffBeadA() const { return GetBeadCutoff(0); }
    double GetMinPercentCutoffBeadB() const { return GetBeadCutoff(1); }
    double GetMinPercentCutoffBeadC() const { return GetBeadCutoff(2); }
    double GetMinPercentCutoffBeadD() const { return GetBeadCutoff(3); }
    double GetMinPercentCutoffBeadE() const { return GetBeadCutoff(4); }

    // Label "Bead A (34)" and value "> 95.0%", and so on; the DD efficiency passes at its minimum.
    void GetBeadASpecStr(CString& label, CString& value) const;
    void GetBeadBSpecStr(CString& label, CString& value) const;
    void GetBeadCSpecStr(CString& label, CString& value) const;
    void GetBeadDSpecStr(CString& label, CString& value) const;
    void GetBeadESpecStr(CString& label, CString& value) const;
    void GetDDEfficiencySpecStr(CString& label, CString& value) const;

    // Names, the five cut-offs by bead and the DD minimum; region numbers do not take part.
    bool operator==(const CClassifySpecData& other) const;

protected:
    // Both variants offer the same bounds.
    virtual double AcceptableMinCutoffBeadA() const { return 0.0; }
    virtual double AcceptableMinCutoffBeadB() const { return 0.0; }
    virtual double AcceptableMinCutoffBeadC() const { return 0.0; }
    virtual double AcceptableMinCutoffBeadD() const { return 0.0; }
    virtual double AcceptableMinCutoffBeadE() const { return 0.0; }
    virtual double AcceptableMinDDEfficiency() const { return 0.0; }

private:
    int GetBeadRegion(int rank) const;
    double GetBeadCutoff(int rank) const;
    void GetRegionSpecStr(const CString& beadName, int region, double cutoff, CString& label,
                          CString& value) const;

    CString m_name;
    std::map<int, double> m_regionMinCutoffs;
    double m_minDDEfficiency;
};

// The variant for the low RP1 target.
class CClassifyLowSpecData
    : public CSpecVariant<CClassifySpecData, CClassifyLowSpecData, CValidationSpecType::eLow> {
public:
    using CSpecVariant::CSpecVariant;
};

// The variant for the high RP1 target; judged the same way as the low one.
class CClassifyHighSpecData
    : public CSpecVariant<CClassifySpecData, CClassifyHighSpecData, CValidationSpecType::eHigh> {
public:
    using CSpecVariant::CSpecVariant;
};
