// CFluidicsResults: one stored fluidics (carry-over) result as display results receive it.
#pragma once

#include "platform/types/CString.h"
#include "validators/CFluidicsRunInfo.h"

class CFluidicsResults {
public:
    CFluidicsResults() = default;
    CFluidicsResults(const CString& result, long passState, const CFluidicsRunInfo& runInfo)
        : m_result(result), m_passState(passState), m_runInfo(runInfo) {}

    const CString& GetResult() const { return m_result; }
    // 0 failed, 1 passed, 2 no verdict (stored before verdicts were kept).
    long GetPassState() const { return m_passState; }
    const CFluidicsRunInfo& GetRunInfo() const { return m_runInfo; }

private:
    CString m_result;
    long m_passState = 2;
    CFluidicsRunInfo m_runInfo;
};
