// CFluidicsRunInfo: the outcome of one fluidics procedure and the bead counts of its two
// wells, from which the carry-over percentage follows.
#pragma once

class CFluidicsRunInfo {
public:
    // Fixed underlying type: stored result codes outside the list stay representable.
    enum eFluidicsResult : int {
        eFluidicsAborted = 0,
        eFluidicsCompleted = 1,
        eFluidicsLowBeadsWell1 = 2,
        eFluidicsCanceled = 3,
        eFluidicsNotPerformed = 4,
    };

    CFluidicsRunInfo() = default;
    CFluidicsRunInfo(unsigned int firstWellCount, unsigned int secondWellCount,
                     eFluidicsResult result, double pmtVoltage, double rp1TargetVal);
    CFluidicsRunInfo(const CFluidicsRunInfo&) = default;
    CFluidicsRunInfo& operator=(const CFluidicsRunInfo&) = default;
    virtual ~CFluidicsRunInfo() = default;

    void SetValues(unsigned int firstWellCount, unsigned int secondWellCount,
                   eFluidicsResult result, double pmtVoltage, double rp1TargetVal);

    void GetWellsRegionCount(unsigned int& first, unsigned int& second) const {
        first = m_firstWellCount;
        second = m_secondWellCount;
    }
    eFluidicsResult GetFluidicsResult() const { return m_result; }
    double GetPMTVoltage() const { return m_pmtVoltage; }
    double GetRP1TargetVal() const { return m_rp1TargetVal; }

    // Second count in percent of the first; -1.0 unless completed with a non-empty first well.
    double GetCarryOverPercent() const;
    bool IsCarryOverValid() const { return m_result == eFluidicsCompleted; }
    bool IsValid() const { return m_result != eFluidicsNotPerformed; }
    // Unlike the other procedures, any negative target value is unset.
    bool IsRP1TargetValueValid() const { return m_rp1TargetVal >= 0.0; }

private:
    unsigned int m_firstWellCount = 0;
    unsigned int m_secondWellCount = 0;
    eFluidicsResult m_result = eFluidicsNotPerformed;
    double m_pmtVoltage = -1.0;
    double m_rp1TargetVal = -1.0;
};
