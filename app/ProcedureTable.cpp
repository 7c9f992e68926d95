// Readable per-procedure tables shared by the subcommands that print judged results.
#include "app/ProcedureTable.h"

#include <iomanip>
#include <optional>
#include <string>
#include <vector>

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "stores/CClassifyResultsTbl.h"
#include "stores/CFluidicsResultsTbl.h"
#include "stores/COpticalResultsTbl.h"
#include "stores/CReporterResultsTbl.h"
#include "validators/Criteria.h"

namespace kxv::app {

namespace {

// One table line whose four cells are already formatted text.
struct Row {
    std::string label;
    std::string spec;
    std::string measured;
    std::string verdict;
};

std::string Verdict(bool within) {
    return within ? "pass" : "FAIL";
}

// The widths start at the header lengths, 9 for "Parameter", 13 for "Specification" and 8 for
// "Measured", and grow to the longest cell. Label and specification are left-aligned, the measured
// value is right-aligned, and the verdict is left unpadded. The lambda sets std::left again each
// time, because std::right stays set on the stream.
void PrintTable(std::ostream& out, const char* title, const std::vector<Row>& rows,
                const CString& result) {
    std::size_t widths[3] = {9, 13, 8};  // the header texts
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], row.label.size());
        widths[1] = std::max(widths[1], row.spec.size());
        widths[2] = std::max(widths[2], row.measured.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d) {
        out << "  " << std::left << std::setw(static_cast<int>(widths[0])) << a << "  "
            << std::setw(static_cast<int>(widths[1])) << b << "  " << std::right
            << std::setw(static_cast<int>(widths[2])) << c << "  " << d << "\n";
    };
    out << title << "\n";
    line("Parameter", "Specification", "Measured", "Verdict");
    for (const Row& row : rows) {
        line(row.label, row.spec, row.measured, row.verdict);
    }
    out << "  Result: " << result << "\n";
}

// value: nullopt where no figure exists.
template <typename Spec>
Row SpecRow(const Spec& spec, void (Spec::*texts)(CString&, CString&) const,
            std::optional<double> value, int decimals, bool within) {
    // A missing figure prints "NA", but the verdict column is still taken from within.
    CString label;
    CString range;
    (spec.*texts)(label, range);
    return {label.str(), range.str(),
            value ? kxv::criteria::ValueText(*value, decimals, within) : "NA", Verdict(within)};
}

// One row per criterion, each read from the validator and judged by it.
template <typename Criterion, typename Validator>
std::vector<Row> Rows(const std::vector<Criterion>& criteria, const Validator& v,
                      bool figures = true) {
    // With figures false, every measured cell is "NA", while the verdicts are still read from the
    // validator.
    const auto& spec = v.GetValidationSpecSet();
    std::vector<Row> rows;
    for (const Criterion& c : criteria) {
        rows.push_back(SpecRow(spec, c.texts,
                               figures ? std::optional<double>(c.value(v)) : std::nullopt,
                               c.decimals(spec), (v.*c.verdict)()));
    }
    return rows;
}

// GetResultText also fills passState, which is thrown away; only the text reaches the result line.
template <typename Table, typename Validator>
CString StoredText(const Validator& validator) {
    CString text;
    long passState = 0;
    Table::GetResultText(validator, text, passState);
    return text;
}

}  // namespace

void PrintOpticsTable(std::ostream& out, const COptValidator& v) {
    PrintTable(out, "Optics", Rows(kxv::criteria::OpticsCriteria(), v),
               StoredText<COpticalResultsTbl>(v));
}

// The sensitivity row is added after the criterion rows, from its spec texts alone, with "NA" and
// "not judged".
void PrintReporterTable(std::ostream& out, const CRptValidator& v) {
    // Without valid median data no figure exists.
    std::vector<Row> rows = Rows(kxv::criteria::ReporterCriteria(), v, v.IsReporterDataValid());
    CString sensitivityLabel;
    CString sensitivitySpec;
    v.GetValidationSpecSet().GetSensitivitySpecStrs(sensitivityLabel, sensitivitySpec);
    // Never computed, so never part of the verdict.
    rows.push_back({sensitivityLabel.str(), sensitivitySpec.str(), "NA", "not judged"});
    PrintTable(out, "Reporter", rows, StoredText<CReporterResultsTbl>(v));
}

// Figures and verdicts are read as stored with the run, not recomputed. When the data is not
// valid, the measured cells show "NA", yet each verdict still shows the stored withinSpec. The
// result line is r.GetResult().
void PrintReporterTable(std::ostream& out, const CReporterDisplayResult& r) {
    const CReporterSpecData& s = r.GetValidationSpecSet();
    std::vector<Row> rows;
    for (const kxv::criteria::ReporterCriterion& c : kxv::criteria::ReporterCriteria()) {
        CString label;
        CString range;
        r.GetSpecTexts(c, label, range);
        const CReporterResults::Figure& figure = r.GetStoredFigure(c);
        rows.push_back(
            {label.str(), range.str(),
             r.IsReporterDataValid()
                 ? kxv::criteria::ValueText(figure.value, c.decimals(s), figure.withinSpec)
                 : "NA",
             Verdict(figure.withinSpec)});
    }
    PrintTable(out, "Reporter", rows, r.GetResult());
}

void PrintClassifyTable(std::ostream& out, const CClassifyValidator& v) {
    PrintTable(out, "Classify", Rows(kxv::criteria::ClassifyCriteria(), v),
               StoredText<CClassifyResultsTbl>(v));
}

void PrintFluidicsTable(std::ostream& out, const CFluidicsValidator& v) {
    PrintTable(out, "Fluidics", Rows(kxv::criteria::FluidicsCriteria(), v),
               StoredText<CFluidicsResultsTbl>(v));
}

}  // namespace kxv::app
