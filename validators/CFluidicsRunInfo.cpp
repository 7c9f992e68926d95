// CFluidicsRunInfo: the carry-over of a fluidics run.
#include "validators/CFluidicsRunInfo.h"

// Both counts and the result are overwritten by SetValues, so the in-class defaults do not
// survive.
CFluidicsRunInfo::CFluidicsRunInfo(unsigned int firstWellCount, unsigned int secondWellCount,
                                   eFluidicsResult result, double pmtVoltage, double rp1TargetVal) {
    SetValues(firstWellCount, secondWellCount, result, pmtVoltage, rp1TargetVal);
}

void CFluidicsRunInfo::SetValues(unsigned int firstWellCount, unsigned int secondWellCount,
                                 eFluidicsResult result, double pmtVoltage, double rp1TargetVal) {
    m_firstWellCount = firstWellCount;
    m_secondWellCount = secondWellCount;
    m_result = result;
    m_pmtVoltage = pmtVoltage;
    m_rp1TargetVal = rp1TargetVal;
}

double CFluidicsRunInfo::GetCarryOverPercent() const {
    // A zero first count would divide by zero, so it returns the -1.0 marker instead, as it does
    // for any unfinished run.
    if (m_result != eFluidicsCompleted || m_firstWellCount == 0) {
        return -1.0;
    }
    // Example: counts 2000 and 30 give 30 * 100 / 2000 = 1.5 percent; the counts are converted
    // first so the division is not integer.
    return static_cast<double>(m_secondWellCount) * 100.0 / static_cast<double>(m_firstWellCount);
}
