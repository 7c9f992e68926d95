// The optics specification: for one named specification and one RP1-target variant, the closed
// range each of the seven optics measurements (four medians, three %CVs) must lie in.
#pragma once

#include <utility>

#include "platform/types/CString.h"
#include "specs/CValidationSpecType.h"

class COpticsSpecData {
public:
    using Range = std::pair<double, double>;

    COpticsSpecData(const CString& name, const Range& ddMedian, const Range& cl1Median,
                    const Range& cl1PercentCV, const Range& cl2Median, const Range& cl2PercentCV,
                    const Range& rp1Median, const Range& rp1PercentCV);
    COpticsSpecData(const COpticsSpecData&) = default;
    COpticsSpecData& operator=(const COpticsSpecData&) = default;
    virtual ~COpticsSpecData() = default;

    virtual COpticsSpecData* Clone() const = 0;
    virtual CValidationSpecType::enumSpecType GetSpecType() const = 0;
    // The bounds a range of each quantity may take; offered to code that edits specifications.
    // Both variants offer the same bounds.
    virtual void AcceptableDDMedianRange(Range& range) const;
    virtual void AcceptableCL1MedianRange(Range& range) const;
    virtual void AcceptableCL1PercentCVRange(Range& range) const;
    virtual void AcceptableCL2MedianRange(Range& range) const;
    virtual void AcceptableCL2PercentCVRange(Range& range) const;
    virtual void AcceptableRP1MedianRange(Range& range) const;
    virtual void AcceptableRP1PercentCVRange(Range& range) const;

    const CString& GetSpecName() const { return m_name; }
    const Range& GetDDMedianRange() const { return m_ddMedian; }
    const Range& GetCL1MedianRange() const { return m_cl1Median; }
    const Range& GetCL1PercentCVRange() const { return m_cl1PercentCV; }
    const Range& GetCL2MedianRange() const { return m_cl2Median; }
    const Range& GetCL2PercentCVRange() const { return m_cl2PercentCV; }
    const Range& GetRP1MedianRange() const { return m_rp1Median; }
    const Range& GetRP1PercentCVRange() const { return m_rp1PercentCV; }

    bool operator==(const COpticsSpecData& other) const;

    // Label and value texts of each range, as lists and reports show them.
    void GetDDMedianSpecStr(CString& label, CString& value) const;
    void GetCL1MedianSpecStr(CString& label, CString& value) const;
    void GetCL1PrecentCVSpecStr(CString& label, CString& value) const;
    void GetCL2MedianSpecStr(CString& label, CString& value) const;
    void GetCL2PrecentCVSpecStr(CString& label, CString& value) const;
    void GetRP1MedianSpecStr(CString& label, CString& value) const;
    void GetRP1PrecentCVSpecStr(CString& label, CString& value) const;

protected:
    // True when range lies strictly inside acceptable; touching a bound or NaN is refused.
    static bool IsRangeValid(const Range& range, const Range& acceptable);

private:
    CString m_name;
    Range m_ddMedian;
    Range m_cl1Median;
    Range m_cl1PercentCV;
    Range m_cl2Median;
    Range m_cl2PercentCV;
    Range m_rp1Median;
    Range m_rp1PercentCV;
};

// The variant for the low RP1 target.
class COpticsLowSpecData
    : public CSpecVariant<COpticsSpecData, COpticsLowSpecData, CValidationSpecType::eLow> {
public:
    using CSpecVariant::CSpecVariant;
};

// The variant for the high RP1 target.
class COpticsHighSpecData
    : public CSpecVariant<COpticsSpecData, COpticsHighSpecData, CValidationSpecType::eHigh> {
public:
    using CSpecVariant::CSpecVariant;
};
