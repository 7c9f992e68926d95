// CRptValidator: fits a reporter run's medians against the specification's expected MESF and
// judges the figures of merit (slope, threshold, linearity, dynamic range, accuracy). The
// figures are computed once, at construction, from the validator's own copies.
#pragma once

#include <memory>
#include <vector>

#include "platform/types/CString.h"
#include "specs/CReporterSpecData.h"
#include "validators/CReporterRunInfo.h"

class CRptValidator {
public:
    CRptValidator(const CReporterSpecData& spec, const CReporterRunInfo& run);
    CRptValidator(const CRptValidator& other);
    CRptValidator& operator=(const CRptValidator& other);
    virtual ~CRptValidator();

    double GetSlope() const { return m_slope; }
    double GetThershold() const { return m_threshold; }
    // The computed linearity (not the cut-off).
    double GetLinearityCutOffVal() const { return m_linearity; }
    double GetDynamicRange() const { return m_dynamicRange; }
    // Never computed: the largest finite double.
    double GetSensitivity() const { return m_sensitivity; }
    double GetAccuracy() const { return m_accuracy; }
    // Each median converted back into MESF through the slope, the blank included.
    const std::vector<double>& GetPredicted() const { return m_predicted; }
    // False when the medians could not be judged; every check is then false.
    bool IsReporterDataValid() const { return m_valid; }

    // All of the specification's expected values, also for the high target.
    const std::vector<double>& GetExpected() const { return m_spec->GetExpected(); }
    const CString& GetSpecificationName() const { return m_spec->GetSpecName(); }
    const CReporterSpecData& GetValidationSpecSet() const { return *m_spec; }
    const CReporterRunInfo& GetReporterRunInfo() const { return *m_run; }
    CString GetMeasUnits() const { return "RFU"; }
    CString GetExpectedUnits() const { return "MESF"; }

    bool IsSlopeWithinSpec() const;
    bool IsDynamicRangeWithinSpec() const;
    bool IsLinearityWithinSpec() const;
    bool IsAccuracyWithinSpec() const;
    bool IsThersholdWithinSpec() const;
    bool IsSensitivityWithinSpec() const;
    // Slope, threshold, accuracy, linearity and dynamic range; sensitivity takes no part.
    bool IsResultsPassed() const;

    // The comparison of each figure, also for figures stored with a run.
    static bool IsSlopeWithin(const CReporterSpecData& spec, double slope);
    static bool IsDynamicRangeWithin(const CReporterSpecData& spec, double dynamicRange);
    static bool IsLinearityWithin(const CReporterSpecData& spec, double linearity);
    static bool IsAccuracyWithin(const CReporterSpecData& spec, double accuracy);
    static bool IsThersholdWithin(const CReporterSpecData& spec, double threshold);

private:
    void Calculate();
    void CopyFigures(const CRptValidator& other);

    std::unique_ptr<CReporterSpecData> m_spec;
    std::unique_ptr<CReporterRunInfo> m_run;
    std::vector<double> m_predicted;
    double m_slope = 0.0;
    double m_threshold = 0.0;
    double m_linearity = 0.0;
    double m_dynamicRange = 0.0;
    double m_sensitivity;
    double m_accuracy = 0.0;
    bool m_valid = false;
};
