// CClassifyRunInfo: the outcome of one classify procedure, the classification efficiency of
// each bead region and the DD efficiency, as the host reports them. -1.0 marks a missing value.
#pragma once

#include <map>

class CClassifyRunInfo {
public:
    // Fixed underlying type: stored result codes outside the list stay representable.
    enum eClassifyResult : int {
        eClassifyAborted = 0,
        eClassifyCompleted = 1,
        eClassifyLowBeadsA = 2,
        eClassifyLowBeadsB = 3,
        eClassifyLowBeadsC = 4,
        eClassifyLowBeadsD = 5,
        eClassifyLowBeadsE = 6,
        eClassifyCanceled = 7,
        eClassifyNotPerformed = 8,
    };

    CClassifyRunInfo();
    CClassifyRunInfo(eClassifyResult result, std::map<int, double> regionEfficiencies,
                     double ddEfficiency, double pmtVoltage, double rp1TargetVal);
    CClassifyRunInfo(const CClassifyRunInfo&) = default;
    CClassifyRunInfo& operator=(const CClassifyRunInfo&) = default;
    virtual ~CClassifyRunInfo() = default;

    // A region efficiency of -1.0 makes the DD efficiency -1.0 too.
    void SetValues(eClassifyResult result, std::map<int, double> regionEfficiencies,
                   double ddEfficiency, double pmtVoltage, double rp1TargetVal);

    eClassifyResult GetResult() const { return m_result; }
    const std::map<int, double>& GetRegionEfficiencyValues() const { return m_regionEfficiencies; }
    double GetPMTVoltage() const { return m_pmtVoltage; }
    double GetDDEfficiencyVal() const { return m_ddEfficiency; }
    double GetRP1TargetVal() const { return m_rp1TargetVal; }

    // Beads A to E are the regions in ascending order; -1.0 when the map has no such entry.
    double GetClassifyBeadAEfficiencyValue() const { return GetBeadEfficiency(0); }
    double GetClassifyBeadBEfficiencyValue() const { return GetBeadEfficiency(1); }
    double GetClassifyBeadCEfficiencyValue() const { return GetBeadEfficiency(2); }
    double GetClassifyBeadDEfficiencyValue() const { return GetBeadEfficiency(3); }
    double GetClassifyBeadEEfficiencyValue() const { return GetBeadEfficiency(4); }

    // Performed, with exactly five regions.
    bool IsValid() const;
    bool IsRP1TargetValueValid() const { return m_rp1TargetVal != -1.0; }

private:
    double GetBeadEfficiency(std::size_t rank) const;

    std::map<int, double> m_regionEfficiencies;
    eClassifyResult m_result = eClassifyNotPerformed;
    double m_pmtVoltage = -1.0;
    double m_ddEfficiency = -1.0;
    double m_rp1TargetVal = -1.0;
};
