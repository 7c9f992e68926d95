// The four procedure display results. Each owns its own copies, so nothing a caller passes
// in needs to outlive it.
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"
#include "stores/ResultTableSupport.h"

namespace {

// Deep copy of a display result's own parts, for copy construction and assignment.
template <typename Record, typename Validator>
void CopyParts(Record& record, std::unique_ptr<Validator>& validator, const Record& fromRecord,
               const std::unique_ptr<Validator>& fromValidator) {
    // The record is copied by its own assignment. The validator is rebuilt through its copy
    // constructor, so two display results never share one validator object and destroying one
    // leaves the other's intact. When fromValidator is empty, the target's validator is left as it
    // was.
    record = fromRecord;
    if (fromValidator) {
        validator = std::make_unique<Validator>(*fromValidator);
    }
}

}  // namespace

// ---- Optics ----

COpticsDisplayResult::COpticsDisplayResult(const CValidationInput& input,
                                           const COpticsresults& record,
                                           const COptValidator& validator)
    : CValidationDisplayResult(input),
      m_record(record),
      m_validator(std::make_unique<COptValidator>(validator)) {}

// The base part is copied first. m_validator starts empty here, so CopyParts gives the copy a
// validator of its own instead of a second owner of other's.
COpticsDisplayResult::COpticsDisplayResult(const COpticsDisplayResult& other)
    : CValidationDisplayResult(other) {
    CopyParts(m_record, m_validator, other.m_record, other.m_validator);
}

COpticsDisplayResult& COpticsDisplayResult::operator=(const COpticsDisplayResult& other) {
    // Self-assignment does nothing. Otherwise the base part is replaced, then the record and
    // validator.
    if (this != &other) {
        CValidationDisplayResult::operator=(other);
        CopyParts(m_record, m_validator, other.m_record, other.m_validator);
    }
    return *this;
}

COpticsDisplayResult::~COpticsDisplayResult() = default;

// Pass states 0 and 1 give a verdict in passed. No verdict (2), or any other state, returns false
// and leaves passed unchanged.
bool COpticsDisplayResult::GetPassFailStatus(bool& passed) const {
    return kxv::store::PassFailStatus(m_record.GetPassState(), passed);
}

// ---- Reporter ----

CReporterDisplayResult::CReporterDisplayResult(const CValidationInput& input,
                                               const CReporterResults& record,
                                               const CRptValidator& validator)
    : CValidationDisplayResult(input),
      m_record(record),
      m_validator(std::make_unique<CRptValidator>(validator)) {}

CReporterDisplayResult::CReporterDisplayResult(const CReporterDisplayResult& other)
    : CValidationDisplayResult(other) {
    CopyParts(m_record, m_validator, other.m_record, other.m_validator);
}

CReporterDisplayResult& CReporterDisplayResult::operator=(const CReporterDisplayResult& other) {
    if (this != &other) {
        CValidationDisplayResult::operator=(other);
        CopyParts(m_record, m_validator, other.m_record, other.m_validator);
    }
    return *this;
}

CReporterDisplayResult::~CReporterDisplayResult() = default;

// Same rule as the optics result, applied to the reporter record's pass state.
bool CReporterDisplayResult::GetPassFailStatus(bool& passed) const {
    return kxv::store::PassFailStatus(m_record.GetPassState(), passed);
}

bool CReporterDisplayResult::IsResultsPassed() const {
    // All six checks must hold, in this order. Because && stops at the first failure, none of the
    // spec checks runs when the reporter data is not valid.
    return IsReporterDataValid() && IsSlopeWithinSpec() && IsSensitivityThersholdWithinSpec() &&
           IsAccuracyWithinSpec() && IsLinearityWithinSpec() && IsDynamicRangeWithinSpec();
}

const CReporterResults::Figure& CReporterDisplayResult::SensitivityOrThershold() const {
    // Gives the sensitivity figure when the record holds a valid one, else the threshold figure.
    // Both the stored figure and its display string go through here.
    return m_record.IsSensitivityValid() ? m_record.GetSensitivity() : m_record.GetThershold();
}

const CReporterResults::Figure& CReporterDisplayResult::GetStoredFigure(
    const kxv::criteria::ReporterCriterion& c) const {
    // Copying to std::string makes == compare the column text, not pointers. Any column not named
    // below falls through to SensitivityOrThershold, including the sensitivity or threshold one.
    const std::string column = c.stored.column;
    if (column == "SlopeRangeVal") {
        return m_record.GetSlope();
    }
    if (column == "LinearityCutOffVal") {
        return m_record.GetLinearity();
    }
    if (column == "DynamicRangeVal") {
        return m_record.GetDynamicRange();
    }
    if (column == "accuracyMinCutOff") {
        return m_record.GetAccuracy();
    }
    return SensitivityOrThershold();
}

void CReporterDisplayResult::GetSpecTexts(const kxv::criteria::ReporterCriterion& c, CString& label,
                                          CString& spec) const {
    // For the reporter.threshold criterion, when IsSensitivityStatValid holds, the texts come from
    // the sensitivity spec strings. Every other case calls the criterion's member-function pointer
    // c.texts on the spec set, which fills label and spec.
    if (std::string(c.key) == "reporter.threshold" && IsSensitivityStatValid()) {
        GetValidationSpecSet().GetSensitivitySpecStrs(label, spec);
    } else {
        (GetValidationSpecSet().*c.texts)(label, spec);
    }
}

CString CReporterDisplayResult::GetFigureString(const kxv::criteria::ReporterCriterion& c) const {
    // Each known key selects its string method. An unknown key, reporter.threshold included, gives
    // the sensitivity or threshold string.
    const std::string key = c.key;
    if (key == "reporter.slope") {
        return GetSlopeDisplayString();
    }
    if (key == "reporter.linearity") {
        return GetLinearityString();
    }
    if (key == "reporter.dynamic_range") {
        return GetDynamicRangeString();
    }
    if (key == "reporter.accuracy") {
        return GetAccuracyString();
    }
    return GetSensitivityThersholdString();
}

CString CReporterDisplayResult::Display(const char* format,
                                        const CReporterResults::Figure& figure) const {
    // Invalid reporter data shows NA for every figure, whatever its value.
    if (!IsReporterDataValid()) {
        return "NA";
    }
    CString text;
    text.Format(format, figure.value);
    // Text of 11 or more characters is shown as NA. For example, 12345678.9 with %.2f formats as
    // 12345678.90, which is 11 characters, so it is not displayed.
    if (text.GetLength() >= 11) {
        return "NA";
    }
    // A failing figure is never rounded onto its limit.
    return CString(kxv::criteria::JudgedText(figure.value, text.str(), figure.withinSpec).c_str());
}

CString CReporterDisplayResult::GetDynamicRangeString() const {
    return Display("%.2f", m_record.GetDynamicRange());
}

CString CReporterDisplayResult::GetSensitivityThersholdString() const {
    return Display("%.0f", SensitivityOrThershold());
}

CString CReporterDisplayResult::GetLinearityString() const {
    return Display("%.3f", m_record.GetLinearity());
}

CString CReporterDisplayResult::GetAccuracyString() const {
    return Display("%.2f", m_record.GetAccuracy());
}

CString CReporterDisplayResult::GetSlopeDisplayString() const {
    // Four decimals are used only when the validator's specification name is exactly Spec 3.0, two
    // otherwise. The dereference relies on m_validator, which the constructor sets and copies
    // carry over.
    const bool smallSlopes = m_validator->GetSpecificationName() == "Spec 3.0";
    return Display(smallSlopes ? "%.4f" : "%.2f", m_record.GetSlope());
}

// ---- Classify ----

CClassifyDisplayResult::CClassifyDisplayResult(const CValidationInput& input,
                                               const CClassifyResults& record,
                                               const CClassifyValidator& validator)
    : CValidationDisplayResult(input),
      m_record(record),
      m_validator(std::make_unique<CClassifyValidator>(validator)) {}

CClassifyDisplayResult::CClassifyDisplayResult(const CClassifyDisplayResult& other)
    : CValidationDisplayResult(other) {
    // Copies like the optics result: the base part first, then a record and validator of its own.
    CopyParts(m_record, m_validator, other.m_record, other.m_validator);
}

CClassifyDisplayResult& CClassifyDisplayResult::operator=(const CClassifyDisplayResult& other) {
    if (this != &other) {
        CValidationDisplayResult::operator=(other);
        CopyParts(m_record, m_validator, other.m_record, other.m_validator);
    }
    return *this;
}

CClassifyDisplayResult::~CClassifyDisplayResult() = default;

// A verdict comes only for pass states 0 and 1; any other state returns false and leaves passed
// alone.
bool CClassifyDisplayResult::GetPassFailStatus(bool& passed) const {
    return kxv::store::PassFailStatus(m_record.GetPassState(), passed);
}

// ---- Fluidics ----

CFluidicsDisplayResult::CFluidicsDisplayResult(const CValidationInput& input,
                                               const CFluidicsResults& record,
                                               const CFluidicsValidator& validator)
    : CValidationDisplayResult(input),
      m_record(record),
      m_validator(std::make_unique<CFluidicsValidator>(validator)) {}

CFluidicsDisplayResult::CFluidicsDisplayResult(const CFluidicsDisplayResult& other)
    : CValidationDisplayResult(other) {
    // Copies like the optics result, so the copy owns a separate validator.
    CopyParts(m_record, m_validator, other.m_record, other.m_validator);
}

CFluidicsDisplayResult& CFluidicsDisplayResult::operator=(const CFluidicsDisplayResult& other) {
    if (this != &other) {
        CValidationDisplayResult::operator=(other);
        CopyParts(m_record, m_validator, other.m_record, other.m_validator);
    }
    return *this;
}

CFluidicsDisplayResult::~CFluidicsDisplayResult() = default;

// Same pass-state rule as the other three display results.
bool CFluidicsDisplayResult::GetPassFailStatus(bool& passed) const {
    return kxv::store::PassFailStatus(m_record.GetPassState(), passed);
}
