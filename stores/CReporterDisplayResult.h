// CReporterDisplayResult: a stored reporter result. Its figures are those stored with the
// run; the validator rebuilt by today's specification supplies the specification and wells.
#pragma once

#include <memory>
#include <vector>

#include "stores/CReporterResults.h"
#include "stores/CValidationDisplayResult.h"
#include "validators/CRptValidator.h"
#include "validators/Criteria.h"

class CReporterDisplayResult : public CValidationDisplayResult {
public:
    CReporterDisplayResult(const CValidationInput& input, const CReporterResults& record,
                           const CRptValidator& validator);
    CReporterDisplayResult(const CReporterDisplayResult& other);
    CReporterDisplayResult& operator=(const CReporterDisplayResult& other);
    virtual ~CReporterDisplayResult();

    double GetSlope() const { return m_record.GetSlope().value; }
    double GetLinearityCutOffVal() const { return m_record.GetLinearity().value; }
    double GetDynamicRange() const { return m_record.GetDynamicRange().value; }
    double GetAccuracy() const { return m_record.GetAccuracy().value; }
    bool IsSlopeWithinSpec() const { return m_record.GetSlope().withinSpec; }
    bool IsLinearityWithinSpec() const { return m_record.GetLinearity().withinSpec; }
    bool IsDynamicRangeWithinSpec() const { return m_record.GetDynamicRange().withinSpec; }
    bool IsAccuracyWithinSpec() const { return m_record.GetAccuracy().withinSpec; }
    bool IsReporterDataValid() const { return m_record.IsReporterDataValid(); }
    bool IsSensitivityStatValid() const { return m_record.IsSensitivityValid(); }
    // The sensitivity for rows that kept it, else the threshold.
    double GetSensitivityThershold() const { return SensitivityOrThershold().value; }
    bool IsSensitivityThersholdWithinSpec() const { return SensitivityOrThershold().withinSpec; }
    const CString& GetResult() const { return m_record.GetResult(); }
    bool GetPassFailStatus(bool& passed) const;
    // The verdict of the stored figures: valid data and each judged figure within its range.
    bool IsResultsPassed() const;
    double GetRP1TargetValue() const { return m_record.GetRunInfo().GetRP1TargetVal(); }

    const std::vector<double>& GetMedianValues() const { return Run().GetAllMedianValues(); }
    double GetPMTVolatge() const { return Run().GetPMTVoltage(); }
    bool IsRP1TargetValueValid() const { return Run().IsRP1TargetValueValid(); }
    const CReporterRunInfo& GetReporterRunInfo() const { return Run(); }
    const CReporterSpecData& GetValidationSpecSet() const {
        return m_validator->GetValidationSpecSet();
    }
    const CRptValidator& GetValidator() const { return *m_validator; }
    const CReporterResults& GetRecord() const { return m_record; }

    // A criterion's figure and verdict as stored; older rows keep the sensitivity where newer
    // ones keep the threshold, and the threshold's texts are then the sensitivity's.
    const CReporterResults::Figure& GetStoredFigure(
        const kxv::criteria::ReporterCriterion& c) const;
    void GetSpecTexts(const kxv::criteria::ReporterCriterion& c, CString& label,
                      CString& spec) const;

    // A criterion's figure as the lists show it (below).
    CString GetFigureString(const kxv::criteria::ReporterCriterion& c) const;
    // The figures as lists show them: "NA" when the data is not valid or the text would have
    // eleven or more characters.
    CString GetDynamicRangeString() const;
    CString GetSensitivityThersholdString() const;
    CString GetLinearityString() const;
    CString GetAccuracyString() const;
    // Four decimals for "Spec 3.0", whose slopes are small, else two.
    CString GetSlopeDisplayString() const;

private:
    const CReporterRunInfo& Run() const { return m_validator->GetReporterRunInfo(); }
    const CReporterResults::Figure& SensitivityOrThershold() const;
    CString Display(const char* format, const CReporterResults::Figure& figure) const;

    CReporterResults m_record;
    std::unique_ptr<CRptValidator> m_validator;
};
