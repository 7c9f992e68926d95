// Reporter specification: construction, display texts, equality and the acceptable bounds.
#include "specs/CReporterSpecData.h"

#include "platform/utility/CKaxUtility.h"

namespace {

using Range = CReporterSpecData::Range;

// The minimum cut-offs are bounded from 0 and the maximum cut-offs up to 32768.
constexpr double kAcceptableLinearityMin = 0.0;
constexpr double kAcceptableAccuracyMin = 0.0;
constexpr double kAcceptableSensitivityMax = 32768.0;
constexpr double kAcceptableThersholdMax = 32768.0;
// The dynamic range runs from 0 to 32768 and the slope range from 0 to 10000.
constexpr Range kAcceptableDynamicRange{0.0, 32768.0};
constexpr Range kAcceptableSlopeRange{0.0, 10000.0};

// Slopes span decades (0.0593 to 207), so four decimals are printed and trailing zeros cut.
CString FormatSlopeEnd(double value) {
    CString text;
    // %.4f turns 0.0593 into "0.0593" and 207 into "207.0000" before trimming.
    text.Format("%.4f", value);
    CKaxUtility::TrimZerosUntilOneDecimal(text);
    return text;
}

}  // namespace

// The fields are set by name in declaration order, so the parameter order can differ. The expected
// vector is copied whole and its size is not checked here; CheckStorable checks it only when a set
// is stored.
CReporterSpecData::CReporterSpecData(const CString& name, const std::vector<double>& expected,
                                     const Range& slopeRange, const Range& dynamicRange,
                                     double linearityMin, double sensitivityMax,
                                     double thersholdMax, double accuracyMin)
    : m_name(name),
      m_expected(expected),
      m_validSlopeRange(slopeRange),
      m_linearityMinCutoff(linearityMin),
      m_accuracyPercentMinCutoff(accuracyMin),
      m_sensitivityMaxCutoff(sensitivityMax),
      m_thersholdMaxCutoff(thersholdMax),
      m_validDynamicRange(dynamicRange) {}

void CReporterSpecData::GetSlopeRangeSpecStrs(CString& label, CString& value) const {
    label = "Slope";
    value.Format("%s - %s", FormatSlopeEnd(m_validSlopeRange.first).GetString(),
                 FormatSlopeEnd(m_validSlopeRange.second).GetString());
}

void CReporterSpecData::GetDynamicRangeSpecStrs(CString& label, CString& value) const {
    label = "Dynamic Range";
    // For example, {0, 32768} shows as "0.00 - 32768.00".
    value.Format("%.2f - %.2f", m_validDynamicRange.first, m_validDynamicRange.second);
}

void CReporterSpecData::GetLinearitySpecStr(CString& label, CString& value) const {
    label = "Linearity";
    // For example, 0.98 shows as "> 0.980".
    value.Format("> %.3f", m_linearityMinCutoff);
}

void CReporterSpecData::GetAccuracySpecStrs(CString& label, CString& value) const {
    label = "Accuracy";
    // %% prints a literal percent sign, so 95 shows as "> 95.00%".
    value.Format("> %.2f%%", m_accuracyPercentMinCutoff);
}

void CReporterSpecData::GetSensitivitySpecStrs(CString& label, CString& value) const {
    label = "Sensitivity";
    // %.0f rounds, so 1000.6 shows as "< 1001 MESF".
    value.Format("< %.0f MESF", m_sensitivityMaxCutoff);
}

void CReporterSpecData::GetThersholdSpecStrs(CString& label, CString& value) const {
    label = "Threshold";
    value.Format("< %.0f MFI", m_thersholdMaxCutoff);
}

// The expected vectors are compared by size and then element by element, so six values never equal
// seven, even with the same first six.
bool CReporterSpecData::operator==(const CReporterSpecData& other) const {
    return m_name == other.m_name && m_validSlopeRange == other.m_validSlopeRange &&
           m_linearityMinCutoff == other.m_linearityMinCutoff &&
           m_accuracyPercentMinCutoff == other.m_accuracyPercentMinCutoff &&
           m_sensitivityMaxCutoff == other.m_sensitivityMaxCutoff &&
           m_thersholdMaxCutoff == other.m_thersholdMaxCutoff &&
           m_validDynamicRange == other.m_validDynamicRange && m_expected == other.m_expected;
}

void CReporterSpecData::GetExpectedValuesForcalculations(std::vector<double>& out) const {
    out = GetExpected();
}
// Each Acceptable method returns one of the constants above for every variant.
double CReporterSpecData::AcceptableLinearityMinCutoff() const {
    return kAcceptableLinearityMin;
}
double CReporterSpecData::AcceptableAccuracyPercentMinCutoff() const {
    return kAcceptableAccuracyMin;
}
double CReporterSpecData::AcceptableSensitivityMaxCutoff() const {
    return kAcceptableSensitivityMax;
}
double CReporterSpecData::AcceptableThersholdMaxCutoff() const {
    return kAcceptableThersholdMax;
}
void CReporterSpecData::AcceptableValidDynamicRange(Range& range) const {
    range = kAcceptableDynamicRange;
}
void CReporterSpecData::AcceptableValidSlopeRange(Range& range) const {
    range = kAcceptableSlopeRange;
}
