// COpticalRunInfo: the outcome and the measured values of one optics procedure, as the host
// reports them. -1.0 marks a value that was not measured.
#pragma once

// Holds one optics run's result code and nine measured doubles with no rule linking the fields;
// COptValidator copies it and reads the seven medians and CVs.
class COpticalRunInfo {
public:
    // Fixed underlying type: stored result codes outside the list stay representable.
    enum eOpticalResult : int {
        eOpticalAborted = 0,
        eOpticalCompleted = 1,
        eOpticalLowBeads1 = 2,
        eOpticalLowBeads2 = 3,
        eOpticalCanceled = 4,
        // The default state of m_result; IsValid tests only against this code, so aborted,
        // canceled and low-bead runs all count as valid.
        eOpticalNotPerformed = 5,
    };

    COpticalRunInfo() = default;
    COpticalRunInfo(eOpticalResult result, double ddMedian, double cl1Median, double cl2Median,
                    double rp1Median, double cl1CV, double cl2CV, double rp1CV, double pmtVoltage,
                    double rp1TargetVal);
    COpticalRunInfo(const COpticalRunInfo&) = default;
    COpticalRunInfo& operator=(const COpticalRunInfo&) = default;
    virtual ~COpticalRunInfo() = default;

    void SetValues(eOpticalResult result, double ddMedian, double cl1Median, double cl2Median,
                   double rp1Median, double cl1CV, double cl2CV, double rp1CV, double pmtVoltage,
                   double rp1TargetVal);

    eOpticalResult GetResult() const { return m_result; }
    double GetDDMedian() const { return m_ddMedian; }
    double GetCL1Median() const { return m_cl1Median; }
    double GetCL2Median() const { return m_cl2Median; }
    double GetRPMedian() const { return m_rp1Median; }
    double GetCL1CVPercentage() const { return m_cl1CV; }
    double GetCL2CVPercentage() const { return m_cl2CV; }
    double GetRP1CVPercentage() const { return m_rp1CV; }
    // Spelled GetPMTVolatge here, unlike the GetPMTVoltage of the other run classes; callers must
    // use this name.
    double GetPMTVolatge() const { return m_pmtVoltage; }
    double GetRP1TargetVal() const { return m_rp1TargetVal; }

    bool IsValid() const { return m_result != eOpticalNotPerformed; }
    // Compares exactly against -1.0, so another negative target counts as set, unlike
    // CFluidicsRunInfo.
    bool IsRP1TargetValueValid() const { return m_rp1TargetVal != -1.0; }

private:
    eOpticalResult m_result = eOpticalNotPerformed;
    // Every measured value starts at -1.0 so a default object reads as not measured; COptValidator
    // still compares these against its ranges.
    double m_ddMedian = -1.0;
    double m_cl1Median = -1.0;
    double m_cl2Median = -1.0;
    double m_rp1Median = -1.0;
    double m_cl1CV = -1.0;
    double m_cl2CV = -1.0;
    double m_rp1CV = -1.0;
    double m_pmtVoltage = -1.0;
    double m_rp1TargetVal = -1.0;
};
