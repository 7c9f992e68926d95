// CClassifyRunInfo: the values of a classify run and the rank of its regions.
#include "validators/CClassifyRunInfo.h"

#include <algorithm>
#include <iterator>
#include <utility>

CClassifyRunInfo::CClassifyRunInfo() {
    // The default is not performed with no regions, so IsValid is false and every bead getter
    // returns -1.0.
    SetValues(eClassifyNotPerformed, {}, -1.0, -1.0, -1.0);
}

CClassifyRunInfo::CClassifyRunInfo(eClassifyResult result, std::map<int, double> regionEfficiencies,
                                   double ddEfficiency, double pmtVoltage, double rp1TargetVal) {
    SetValues(result, std::move(regionEfficiencies), ddEfficiency, pmtVoltage, rp1TargetVal);
}

void CClassifyRunInfo::SetValues(eClassifyResult result, std::map<int, double> regionEfficiencies,
                                 double ddEfficiency, double pmtVoltage, double rp1TargetVal) {
    m_result = result;
    m_pmtVoltage = pmtVoltage;
    m_rp1TargetVal = rp1TargetVal;
    // The map is moved in before the check below, which reads the stored copy rather than the
    // moved-from argument.
    m_regionEfficiencies = std::move(regionEfficiencies);
    // A DD efficiency is meaningless when a region has no value.
    const bool regionMissing =
        std::any_of(m_regionEfficiencies.begin(), m_regionEfficiencies.end(),
                    [](const std::pair<const int, double>& entry) { return entry.second == -1.0; });
    // Example: regions {1: 95.0, 2: -1.0} force the DD efficiency to -1.0 whatever was passed,
    // while an empty map keeps the value passed.
    m_ddEfficiency = regionMissing ? -1.0 : ddEfficiency;
}

double CClassifyRunInfo::GetBeadEfficiency(std::size_t rank) const {
    if (m_regionEfficiencies.size() <= rank) {
        return -1.0;
    }
    // The map is ordered by region number, so rank 0 is the smallest key; keys {12, 3, 40} give
    // rank 1 = region 12.
    return std::next(m_regionEfficiencies.begin(), static_cast<long>(rank))->second;
}

bool CClassifyRunInfo::IsValid() const {
    return m_result != eClassifyNotPerformed && m_regionEfficiencies.size() == 5;
}
