// CClassifyResults: one stored classify result as display results receive it.
#pragma once

#include "platform/types/CString.h"
#include "validators/CClassifyRunInfo.h"

class CClassifyResults {
public:
    CClassifyResults() = default;
    CClassifyResults(const CString& result, long passState, const CClassifyRunInfo& runInfo)
        : m_result(result), m_passState(passState), m_runInfo(runInfo) {}

    const CString& GetResult() const { return m_result; }
    // 0 failed, 1 passed, 2 no verdict (stored before verdicts were kept).
    long GetPassState() const { return m_passState; }
    const CClassifyRunInfo& GetRunInfo() const { return m_runInfo; }

private:
    CString m_result;
    long m_passState = 2;
    CClassifyRunInfo m_runInfo;
};
