// CReporterResults: one stored reporter result as display results receive it. The figures
// are those stored with the run, not computed again.
#pragma once

#include "platform/types/CString.h"
#include "validators/CReporterRunInfo.h"

class CReporterResults {
public:
    // A stored figure with the verdict it had when the run was stored.
    struct Figure {
        double value = 0.0;
        bool withinSpec = false;
    };

    CReporterResults() = default;
    CReporterResults(bool dataValid, bool sensitivityValid, const Figure& slope,
                     const Figure& linearity, const Figure& dynamicRange, const Figure& sensitivity,
                     const Figure& accuracy, const Figure& thershold, const CString& result,
                     long passState, const CReporterRunInfo& runInfo)
        : m_dataValid(dataValid),
          m_sensitivityValid(sensitivityValid),
          m_slope(slope),
          m_linearity(linearity),
          m_dynamicRange(dynamicRange),
          m_sensitivity(sensitivity),
          m_accuracy(accuracy),
          m_thershold(thershold),
          m_result(result),
          m_passState(passState),
          m_runInfo(runInfo) {}

    bool IsReporterDataValid() const { return m_dataValid; }
    // Rows stored before the threshold was kept carry the sensitivity instead.
    bool IsSensitivityValid() const { return m_sensitivityValid; }
    const Figure& GetSlope() const { return m_slope; }
    const Figure& GetLinearity() const { return m_linearity; }
    const Figure& GetDynamicRange() const { return m_dynamicRange; }
    const Figure& GetSensitivity() const { return m_sensitivity; }
    const Figure& GetAccuracy() const { return m_accuracy; }
    const Figure& GetThershold() const { return m_thershold; }
    const CString& GetResult() const { return m_result; }
    // 0 failed, 1 passed, 2 no verdict (stored before verdicts were kept).
    long GetPassState() const { return m_passState; }
    const CReporterRunInfo& GetRunInfo() const { return m_runInfo; }

private:
    bool m_dataValid = false;
    bool m_sensitivityValid = false;
    Figure m_slope, m_linearity, m_dynamicRange, m_sensitivity, m_accuracy, m_thershold;
    CString m_result;
    long m_passState = 2;
    CReporterRunInfo m_runInfo;
};
