// Optics specification: equality, display texts and the acceptable bounds of each range.
#include "specs/COpticsSpecData.h"

namespace {

using Range = COpticsSpecData::Range;

// DD stops at 10000, the other medians at 32768; only
// the RP1 median may start at 0.
constexpr Range kDDMedianBounds{1.0, 10000.0};
// IsRangeValid compares strictly, so a classification median range is accepted only from above 1
// to below 32768. For example, {2, 500} passes and {1, 500} is refused.
constexpr Range kClassificationMedianBounds{1.0, 32768.0};
// Because the check is strict, an RP1 median lower end of 0 is still refused, while 0.5 passes.
constexpr Range kRP1MedianBounds{0.0, 32768.0};
// Both ends of every %CV range must lie strictly between 0 and 100.
constexpr Range kPercentCVBounds{0.0, 100.0};

// The format must take exactly two doubles: the lower end, then the upper end.
void FormatRange(const char* labelText, const char* format, const Range& range, CString& label,
                 CString& value) {
    label = labelText;
    value.Format(format, range.first, range.second);
}

// %.0f rounds each end. For example, {1500.4, 3200.6} shows as "1500 - 3201".
constexpr const char* kMedianFormat = "%.0f - %.0f";
// For example, {0, 5.5} shows as "0.00 - 5.50".
constexpr const char* kPercentCVFormat = "%.2f - %.2f";

}  // namespace

COpticsSpecData::COpticsSpecData(const CString& name, const Range& ddMedian, const Range& cl1Median,
                                 const Range& cl1PercentCV, const Range& cl2Median,
                                 const Range& cl2PercentCV, const Range& rp1Median,
                                 const Range& rp1PercentCV)
    : m_name(name),
      m_ddMedian(ddMedian),
      m_cl1Median(cl1Median),
      m_cl1PercentCV(cl1PercentCV),
      m_cl2Median(cl2Median),
      m_cl2PercentCV(cl2PercentCV),
      m_rp1Median(rp1Median),
      m_rp1PercentCV(rp1PercentCV) {}

// The name and all seven ranges are compared with exact double equality.
bool COpticsSpecData::operator==(const COpticsSpecData& other) const {
    return m_name == other.m_name && m_ddMedian == other.m_ddMedian &&
           m_cl1Median == other.m_cl1Median && m_cl1PercentCV == other.m_cl1PercentCV &&
           m_cl2Median == other.m_cl2Median && m_cl2PercentCV == other.m_cl2PercentCV &&
           m_rp1Median == other.m_rp1Median && m_rp1PercentCV == other.m_rp1PercentCV;
}

void COpticsSpecData::GetDDMedianSpecStr(CString& label, CString& value) const {
    FormatRange("DD Median", kMedianFormat, m_ddMedian, label, value);
}
void COpticsSpecData::GetCL1MedianSpecStr(CString& label, CString& value) const {
    FormatRange("CL1 Median", kMedianFormat, m_cl1Median, label, value);
}
void COpticsSpecData::GetCL1PrecentCVSpecStr(CString& label, CString& value) const {
    FormatRange("CL1 CV%", kPercentCVFormat, m_cl1PercentCV, label, value);
}
void COpticsSpecData::GetCL2MedianSpecStr(CString& label, CString& value) const {
    FormatRange("CL2 Median", kMedianFormat, m_cl2Median, label, value);
}
void COpticsSpecData::GetCL2PrecentCVSpecStr(CString& label, CString& value) const {
    FormatRange("CL2 CV%", kPercentCVFormat, m_cl2PercentCV, label, value);
}
void COpticsSpecData::GetRP1MedianSpecStr(CString& label, CString& value) const {
    FormatRange("RP1 Median", kMedianFormat, m_rp1Median, label, value);
}
void COpticsSpecData::GetRP1PrecentCVSpecStr(CString& label, CString& value) const {
    FormatRange("RP1 CV%", kPercentCVFormat, m_rp1PercentCV, label, value);
}

// Each end is compared only with its own bound. With the DD bounds {1, 10000}, the range {100,
// 9999} passes, while {100, 10000} fails because its upper end reaches the bound.
bool COpticsSpecData::IsRangeValid(const Range& range, const Range& acceptable) {
    return acceptable.first < range.first && range.second < acceptable.second;
}

// Each Acceptable method copies a fixed constant whatever the variant; CL1 and CL2 share the
// median and %CV bounds.
void COpticsSpecData::AcceptableDDMedianRange(Range& range) const {
    range = kDDMedianBounds;
}
void COpticsSpecData::AcceptableCL1MedianRange(Range& range) const {
    range = kClassificationMedianBounds;
}
void COpticsSpecData::AcceptableCL1PercentCVRange(Range& range) const {
    range = kPercentCVBounds;
}
void COpticsSpecData::AcceptableCL2MedianRange(Range& range) const {
    range = kClassificationMedianBounds;
}
void COpticsSpecData::AcceptableCL2PercentCVRange(Range& range) const {
    range = kPercentCVBounds;
}
void COpticsSpecData::AcceptableRP1MedianRange(Range& range) const {
    range = kRP1MedianBounds;
}
void COpticsSpecData::AcceptableRP1PercentCVRange(Range& range) const {
    range = kPercentCVBounds;
}
