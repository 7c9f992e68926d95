// CReporterRunInfo: construction and the median-list validity rule.
#include "validators/CReporterRunInfo.h"

#include <algorithm>

CReporterRunInfo::CReporterRunInfo(eReporterResult result, const std::vector<double>& medians,
                                   double pmtVoltage, double rp1TargetVal) {
    // Initialize runs first, though SetValues then overwrites all four fields.
    Initialize();
    SetValues(result, medians, pmtVoltage, rp1TargetVal);
}

void CReporterRunInfo::Initialize() {
    m_medians.clear();
    m_result = eReporterNotPerformed;
    // The PMT voltage resets to 0.0 here, not to -1.0 as in the other run classes.
    m_pmtVoltage = 0.0;
    m_rp1TargetVal = -1.0;
}

void CReporterRunInfo::SetValues(eReporterResult result, const std::vector<double>& medians,
                                 double pmtVoltage, double rp1TargetVal) {
    m_result = result;
    m_medians = medians;
    m_pmtVoltage = pmtVoltage;
    m_rp1TargetVal = rp1TargetVal;
}

bool CReporterRunInfo::IsMedianDataValid(const std::vector<double>& medians) const {
    // Example: {120.0, -1.0, 300.0} is invalid and so is an empty list; seven or three values
    // without -1.0 both pass.
    return !medians.empty() &&
           std::none_of(medians.begin(), medians.end(), [](double m) { return m == -1.0; });
}
