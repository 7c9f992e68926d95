// CRptValidator: the reporter fit. Stored results are judged again from their inputs, so the
// steps and the order of every sum are fixed: the same inputs must give the same figures.
#include "validators/CRptValidator.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// A blank and six wells.
constexpr std::size_t kWithSixthWell = 7;

// "Not greater than epsilon" must hold for NaN too, so the comparison is written this way.
bool IsAboveEpsilon(double value) {
    return value > kEpsilon;
}

}  // namespace

CRptValidator::CRptValidator(const CReporterSpecData& spec, const CReporterRunInfo& run)
    : m_spec(spec.Clone()),
      m_run(std::make_unique<CReporterRunInfo>(run)),
      m_sensitivity(std::numeric_limits<double>::max()) {
    Calculate();
}

CRptValidator::CRptValidator(const CRptValidator& other)
    : m_spec(other.m_spec->Clone()), m_run(std::make_unique<CReporterRunInfo>(*other.m_run)) {
    CopyFigures(other);
}

CRptValidator& CRptValidator::operator=(const CRptValidator& other) {
    if (this != &other) {
        m_spec.reset(other.m_spec->Clone());
        *m_run = *other.m_run;
        CopyFigures(other);
    }
    return *this;
}

CRptValidator::~CRptValidator() = default;

void CRptValidator::CopyFigures(const CRptValidator& other) {
    m_predicted = other.m_predicted;
    m_slope = other.m_slope;
    m_threshold = other.m_threshold;
    m_linearity = other.m_linearity;
    m_dynamicRange = other.m_dynamicRange;
    m_sensitivity = other.m_sensitivity;
    m_accuracy = other.m_accuracy;
    m_valid = other.m_valid;
}

void CRptValidator::Calculate() {
    std::vector<double> m = m_run->GetAllMedianValues();
    if (!m_run->IsMedianDataValid()) {
        return;
    }
    std::vector<double> e;
    m_spec->GetExpectedValuesForcalculations(e);
    // Every index below assumes one median per expected value; anything else is not judged.
    if (m.size() != e.size()) {
        return;
    }

    m_threshold = m[0];
    // The high target leaves the sixth well out. A list without one (a blank and five wells,
    // as the store reads such a specification back) keeps all its wells: dropping its last
    // would drop the fifth well and put the dynamic range out of reach.
    if (m_spec->GetSpecType() == CValidationSpecType::eHigh && e.size() == kWithSixthWell) {
        m.pop_back();
        e.pop_back();
    }

    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    for (std::size_t i = 1; i < e.size(); ++i) {
        sy += m[i];
        sxx += e[i] * e[i];
        sxy += e[i] * m[i];
    }
    m_slope = IsAboveEpsilon(sxx) ? sxy / sxx : 0.0;
    const double mean = m.size() > 1 ? sy / static_cast<double>(m.size() - 1) : 0.0;

    m_predicted.clear();
    for (double median : m) {
        m_predicted.push_back(IsAboveEpsilon(std::fabs(m_slope)) ? median / m_slope : 0.0);
    }

    double ssRes = 0.0;
    double ssTot = 0.0;
    for (std::size_t i = 1; i < e.size(); ++i) {
        ssRes += (m[i] - e[i] * m_slope) * (m[i] - e[i] * m_slope);
        ssTot += (m[i] - mean) * (m[i] - mean);
    }
    if (!IsAboveEpsilon(std::fabs(ssTot))) {
        m_linearity = 0.0;
    } else {
        const double r = 1.0 - ssRes / ssTot;
        m_linearity = r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
    }

    const double span = m.back() - m[0];
    m_dynamicRange = IsAboveEpsilon(span) ? std::log10(span) : 0.0;

    // From the second well on: the blank and the first well are left out of the accuracy.
    double sum = 0.0;
    int n = 0;
    for (std::size_t i = 2; i < m_predicted.size(); ++i) {
        if (IsAboveEpsilon(std::fabs(e[i]))) {
            ++n;
            sum += std::fabs((m_predicted[i] - e[i]) / e[i]);
        }
    }
    m_valid = true;
    // n == 0 gives 0/0, a NaN accuracy that fails its check.
    m_accuracy = 100.0 - (sum * 100.0) / n;
}

bool CRptValidator::IsSlopeWithin(const CReporterSpecData& spec, double slope) {
    const auto& range = spec.GetValidSlopeRange();
    return range.first <= slope && slope <= range.second;
}

bool CRptValidator::IsDynamicRangeWithin(const CReporterSpecData& spec, double dynamicRange) {
    const auto& range = spec.GetValidDynamicRange();
    return range.first <= dynamicRange && dynamicRange <= range.second;
}

bool CRptValidator::IsLinearityWithin(const CReporterSpecData& spec, double linearity) {
    return linearity > spec.GetLinearityMinCutoff();
}

bool CRptValidator::IsAccuracyWithin(const CReporterSpecData& spec, double accuracy) {
    return accuracy > spec.GetAccuracyPercentMinCutoff();
}

bool CRptValidator::IsThersholdWithin(const CReporterSpecData& spec, double threshold) {
    return threshold < spec.GetThersholdMaxCutoff();
}

bool CRptValidator::IsSlopeWithinSpec() const {
    return m_valid && IsSlopeWithin(*m_spec, m_slope);
}

bool CRptValidator::IsDynamicRangeWithinSpec() const {
    return m_valid && IsDynamicRangeWithin(*m_spec, m_dynamicRange);
}

bool CRptValidator::IsLinearityWithinSpec() const {
    return m_valid && IsLinearityWithin(*m_spec, m_linearity);
}

bool CRptValidator::IsAccuracyWithinSpec() const {
    return m_valid && IsAccuracyWithin(*m_spec, m_accuracy);
}

bool CRptValidator::IsThersholdWithinSpec() const {
    return m_valid && IsThersholdWithin(*m_spec, m_threshold);
}

bool CRptValidator::IsSensitivityWithinSpec() const {
    return m_valid && m_sensitivity < m_spec->GetSensitivityMaxCutoff();
}

bool CRptValidator::IsResultsPassed() const {
    return m_valid && IsSlopeWithinSpec() && IsThersholdWithinSpec() && IsAccuracyWithinSpec() &&
           IsLinearityWithinSpec() && IsDynamicRangeWithinSpec();
}
