// COpticalRunInfo: construction from the host's values.
#include "validators/COpticalRunInfo.h"

COpticalRunInfo::COpticalRunInfo(eOpticalResult result, double ddMedian, double cl1Median,
                                 double cl2Median, double rp1Median, double cl1CV, double cl2CV,
                                 double rp1CV, double pmtVoltage, double rp1TargetVal) {
    // Every field is written by SetValues, so the in-class -1.0 defaults are replaced in full.
    SetValues(result, ddMedian, cl1Median, cl2Median, rp1Median, cl1CV, cl2CV, rp1CV, pmtVoltage,
              rp1TargetVal);
}

void COpticalRunInfo::SetValues(eOpticalResult result, double ddMedian, double cl1Median,
                                double cl2Median, double rp1Median, double cl1CV, double cl2CV,
                                double rp1CV, double pmtVoltage, double rp1TargetVal) {
    // Values are stored as given, without any check; a -1.0 marker or an out-of-range number
    // passes through unchanged.
    m_result = result;
    m_ddMedian = ddMedian;
    m_cl1Median = cl1Median;
    m_cl2Median = cl2Median;
    m_rp1Median = rp1Median;
    m_cl1CV = cl1CV;
    m_cl2CV = cl2CV;
    m_rp1CV = rp1CV;
    // COptValidator's checks read neither of these last two values.
    m_pmtVoltage = pmtVoltage;
    m_rp1TargetVal = rp1TargetVal;
}
