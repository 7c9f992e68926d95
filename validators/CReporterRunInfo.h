// CReporterRunInfo: the outcome of one reporter procedure and the median signal of its blank
// and six wells, as the host reports them. -1.0 marks a well without a value.
#pragma once

#include <vector>

class CReporterRunInfo {
public:
    // Fixed underlying type: stored result codes outside the list stay representable.
    enum eReporterResult : int {
        eReporterAborted = 0,
        eReporterCompleted = 1,
        eReporterLowBeadsBlank = 2,
        eReporterLowBeadsWell1 = 3,
        eReporterLowBeadsWell2 = 4,
        eReporterLowBeadsWell3 = 5,
        eReporterLowBeadsWell4 = 6,
        eReporterLowBeadsWell5 = 7,
        eReporterLowBeadsWell6 = 8,
        eReporterCanceled = 9,
        eReporterNotPerformed = 10,
    };

    CReporterRunInfo() { Initialize(); }
    CReporterRunInfo(eReporterResult result, const std::vector<double>& medians, double pmtVoltage,
                     double rp1TargetVal);
    CReporterRunInfo(const CReporterRunInfo&) = default;
    CReporterRunInfo& operator=(const CReporterRunInfo&) = default;
    virtual ~CReporterRunInfo() = default;

    void SetValues(eReporterResult result, const std::vector<double>& medians, double pmtVoltage,
                   double rp1TargetVal);

    eReporterResult GetResult() const { return m_result; }
    const std::vector<double>& GetAllMedianValues() const { return m_medians; }
    double GetPMTVoltage() const { return m_pmtVoltage; }
    double GetRP1TargetVal() const { return m_rp1TargetVal; }
    // The blank and six wells.
    int GetExpectedNumberOfMedianValues() const { return 7; }

    bool IsValid() const { return m_result != eReporterNotPerformed; }
    // False for an empty list or one holding -1.0; the count is not checked.
    bool IsMedianDataValid(const std::vector<double>& medians) const;
    bool IsMedianDataValid() const { return IsMedianDataValid(m_medians); }
    bool IsRP1TargetValueValid() const { return m_rp1TargetVal != -1.0; }

private:
    void Initialize();

    std::vector<double> m_medians;
    eReporterResult m_result = eReporterNotPerformed;
    double m_pmtVoltage = 0.0;
    double m_rp1TargetVal = -1.0;
};
