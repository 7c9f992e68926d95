// The reporter specification: the MESF each well is expected to carry and the limits the
// fitted response of a reporter run must meet, for one named specification and RP1 target.
#pragma once

#include <utility>
#include <vector>

#include "platform/types/CString.h"
#include "specs/CValidationSpecType.h"

class CReporterSpecData {
public:
    using Range = std::pair<double, double>;

    // The cut-offs come in this (not the field) order.
    CReporterSpecData(const CString& name, const std::vector<double>& expected,
                      const Range& slopeRange, const Range& dynamicRange, double linearityMin,
                      double sensitivityMax, double thersholdMax, double accuracyMin);
    CReporterSpecData(const CReporterSpecData&) = default;
    CReporterSpecData& operator=(const CReporterSpecData&) = default;
    virtual ~CReporterSpecData() = default;

    virtual CReporterSpecData* Clone() const = 0;
    virtual CValidationSpecType::enumSpecType GetSpecType() const = 0;
    // Empties out and fills it with a copy of the expected values.
    virtual void GetExpectedValuesForcalculations(std::vector<double>& out) const;

    const CString& GetSpecName() const { return m_name; }
    // Blank, then wells one to six. Without a sixth well: -1.0 last, or six values as stored.
    const std::vector<double>& GetExpected() const { return m_expected; }
    const Range& GetValidSlopeRange() const { return m_validSlopeRange; }
    const Range& GetValidDynamicRange() const { return m_validDynamicRange; }
    double GetLinearityMinCutoff() const { return m_linearityMinCutoff; }
    double GetAccuracyPercentMinCutoff() const { return m_accuracyPercentMinCutoff; }
    double GetSensitivityMaxCutoff() const { return m_sensitivityMaxCutoff; }
    double GetThersholdMaxCutoff() const { return m_thersholdMaxCutoff; }

    // No setter refuses a value; the acceptable bounds below are advice only.
    void SetExpected(const std::vector<double>& expected) { m_expected = expected; }
    void SetValidSlopeRange(const Range& range) { m_validSlopeRange = range; }
    void SetValidDynamicRange(const Range& range) { m_validDynamicRange = range; }
    void SetLinearityMinCutoff(double value) { m_linearityMinCutoff = value; }
    void SetAccuracyPercentMinCutoff(double value) { m_accuracyPercentMinCutoff = value; }
    void SetSensitivityMaxCutoff(double value) { m_sensitivityMaxCutoff = value; }
    void SetThersholdMaxCutoff(double value) { m_thersholdMaxCutoff = value; }

    // Label and value texts of each criterion; the value shows the comparison sense.
    void GetSlopeRangeSpecStrs(CString& label, CString& value) const;
    void GetDynamicRangeSpecStrs(CString& label, CString& value) const;
    void GetLinearitySpecStr(CString& label, CString& value) const;
    void GetAccuracySpecStrs(CString& label, CString& value) const;
    void GetSensitivitySpecStrs(CString& label, CString& value) const;
    void GetThersholdSpecStrs(CString& label, CString& value) const;

    // Every field takes part, the threshold cut-off included.
    bool operator==(const CReporterSpecData& other) const;

protected:
    // Both variants offer the same bounds.
    virtual double AcceptableLinearityMinCutoff() const;
    virtual double AcceptableAccuracyPercentMinCutoff() const;
    virtual double AcceptableSensitivityMaxCutoff() const;
    virtual double AcceptableThersholdMaxCutoff() const;
    virtual void AcceptableValidDynamicRange(Range& range) const;
    virtual void AcceptableValidSlopeRange(Range& range) const;

private:
    CString m_name;
    std::vector<double> m_expected;
    Range m_validSlopeRange{0.0, 0.0};
    double m_linearityMinCutoff = 0.0;
    double m_accuracyPercentMinCutoff = 0.0;
    double m_sensitivityMaxCutoff = 0.0;
    double m_thersholdMaxCutoff = 0.0;
    Range m_validDynamicRange{0.0, 0.0};
};

// The variant for the low RP1 target.
class CReporterLowSpecData
    : public CSpecVariant<CReporterSpecData, CReporterLowSpecData, CValidationSpecType::eLow> {
public:
    using CSpecVariant::CSpecVariant;
};

// The variant for the high RP1 target; its validator leaves the sixth well out.
class CReporterHighSpecData
    : public CSpecVariant<CReporterSpecData, CReporterHighSpecData, CValidationSpecType::eHigh> {
public:
    using CSpecVariant::CSpecVariant;
};
