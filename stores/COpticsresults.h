// COpticsresults: one stored optics result as display results receive it: the result text,
// the pass state and the run's measured values.
#pragma once

#include "platform/types/CString.h"
#include "validators/COpticalRunInfo.h"

class COpticsresults {
public:
    COpticsresults() = default;
    COpticsresults(const CString& result, long passState, const COpticalRunInfo& runInfo)
        : m_result(result), m_passState(passState), m_runInfo(runInfo) {}

    const CString& GetResult() const { return m_result; }
    // 0 failed, 1 passed, 2 no verdict (stored before verdicts were kept).
    long GetPassState() const { return m_passState; }
    const COpticalRunInfo& GetRunInfo() const { return m_runInfo; }

private:
    CString m_result;
    long m_passState = 2;
    COpticalRunInfo m_runInfo;
};
