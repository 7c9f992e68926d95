// The validation report: settings checked, blocks written in the template's data sheet, the
// report sheet activated, shown and/or printed, and the workbook closed on every other path.
#include "reports/CExcelValidationRptGenerator.h"

#include <cctype>
#include <ctime>
#include <map>
#include <set>
#include <string>

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/ui/UiHost.h"
#include "platform/utility/CKaxUtility.h"
#include "reports/CExcelValidationRptSettingsLoader.h"
#include "validators/Criteria.h"

namespace {

using Row = CExcelValidationRptGenerator::opticalRow;
using Cell = std::pair<long, long>;

// Builds one table row: getter is a member function of part that fills the label and specification
// text, while the value and verdict come from the caller as already judged.
template <typename Part, typename Getter>
Row MakeRow(const Part& part, Getter getter, double value, bool withinSpec) {
    Row row{CString(), CString(), value, withinSpec};
    (part.*getter)(row.label, row.specification);
    return row;
}

// One row per criterion, read from the validator and judged by it.
template <typename Criterion, typename Validator>
std::vector<Row> CriteriaRows(const std::vector<Criterion>& criteria, const Validator& validator) {
    // Rows follow the order of the criteria list, so index i of the result lines up with criterion
    // i; OpticsShown relies on this to pick each row's decimals.
    std::vector<Row> rows;
    for (const Criterion& c : criteria) {
        // c.texts is a member of the spec set that yields the row's texts, c.value computes the
        // measured figure from the validator, and c.verdict is a member function of the validator
        // that judges it.
        rows.push_back(MakeRow(validator.GetValidationSpecSet(), c.texts, c.value(validator),
                               (validator.*c.verdict)()));
    }
    return rows;
}

// Uses the same OpticsCriteria list as OpticsShown, which keeps the rows and their number formats
// paired by index.
std::vector<Row> ExtractOptRowData(const COpticsDisplayResult& optics) {
    return CriteriaRows(kxv::criteria::OpticsCriteria(), optics.GetValidator());
}

std::vector<Row> ExtractReporterRowData(const CReporterDisplayResult& reporter) {
    std::vector<Row> rows;
    // Reporter rows take the stored figure and its stored verdict for each criterion instead of
    // recomputing them. AddBlock later pairs row i with the i-th of the five display strings given
    // in ShownValues, so this list's order must match those strings.
    for (const kxv::criteria::ReporterCriterion* c : kxv::criteria::ReporterListCriteria()) {
        const CReporterResults::Figure& figure = reporter.GetStoredFigure(*c);
        Row row{CString(), CString(), figure.value, figure.withinSpec};
        reporter.GetSpecTexts(*c, row.label, row.specification);
        rows.push_back(row);
    }
    return rows;
}

std::vector<Row> ExtractClassifyRowData(const CClassifyDisplayResult& classify) {
    return CriteriaRows(kxv::criteria::ClassifyCriteria(), classify.GetValidator());
}

std::vector<Row> ExtractFluidicsRowData(const CFluidicsDisplayResult& fluidics) {
    return CriteriaRows(kxv::criteria::FluidicsCriteria(), fluidics.GetValidator());
}

// One procedure block: the result text at the block's cell, the table below it. Without
// valid reporter data the value and verdict columns say -1 and 0.
void ExportBlock(CExcelHelper& excel, _Workbook& workbook, long sheet, const Cell& cell,
                 const CString& result, const std::vector<Row>& rows, bool valuesValid = true) {
    // The result text goes at the block's own cell, and the table starts one row below it in the
    // same column. For example, a block at (12, 2) puts its table at (13, 2).
    excel.ExportToSheet(workbook, sheet, cell, result);
    // The table has one row per procedure row and four columns: label, specification, value,
    // verdict.
    COleSafeArray table(static_cast<long>(rows.size()), 4);
    for (long i = 0; i < static_cast<long>(rows.size()); ++i) {
        const Row& row = rows[static_cast<size_t>(i)];
        table.PutElement(i, 0, COleVariant(row.label));
        table.PutElement(i, 1, COleVariant(row.specification));
        // When the reporter data is not valid, every row is written as value -1 and verdict 0,
        // whatever the row holds.
        if (valuesValid) {
            table.PutElement(i, 2, COleVariant(row.value));
            table.PutElement(i, 3, COleVariant(static_cast<short>(row.withinSpec ? 1 : 0)));
        } else {
            table.PutElement(i, 2, COleVariant(static_cast<short>(-1)));
            table.PutElement(i, 3, COleVariant(static_cast<short>(0)));
        }
    }
    // The whole table is written in one call, starting one row under the result text.
    excel.ExportToSheet(workbook, sheet, {cell.first + 1, cell.second}, table);
}

// The first result present, in the order optics, reporter, classify, fluidics; it supplies the
// control number, PMT voltage and RP1 target of the general information.
struct RunFacts {
    const CValidationDisplayResult* result = nullptr;
    // These defaults remain when no result is present. A -1 RP1 target is shown as "NA" by
    // Measured.
    double pmtVoltage = 0.0;
    double rp1Target = -1.0;
};

template <typename Display>
void TakeFacts(RunFacts& facts, const Display* display) {
    // The first present result wins, because a later call does nothing once facts.result is set.
    // The call order in GenerateReport therefore decides the priority.
    if (facts.result == nullptr && display != nullptr) {
        facts.result = display;
        facts.pmtVoltage = display->GetPMTVolatge();
        // An RP1 target that is not valid is stored as -1, so the report sheet shows it as "NA".
        facts.rp1Target = display->IsRP1TargetValueValid() ? display->GetRP1TargetValue() : -1.0;
    }
}

void ExportValidationInfo(CExcelHelper& excel, _Workbook& workbook, long sheet, const Cell& cell,
                          const CValidationInput& input, const RunFacts& facts) {
    // Dereferences facts.result without a check. GenerateReport returns before this point when all
    // four results are null, and TakeFacts takes the first one present, so the pointer is set
    // here.
    const COleDateTime when = input.GetValidationDateTime();
    // Ten values go into one column, written downward from the general-information cell.
    COleSafeArray column(10, 1);
    column.PutElement(0, 0, COleVariant(input.GetUserName()));
    column.PutElement(1, 0, COleVariant(facts.result->GetFormattedControlKitID()));
    column.PutElement(2, 0, COleVariant(when));
    column.PutElement(3, 0, COleVariant(input.GetSerialNumber()));
    column.PutElement(4, 0, COleVariant(facts.pmtVoltage));
    column.PutElement(5, 0, COleVariant(static_cast<unsigned char>(0)));
    column.PutElement(6, 0, COleVariant(facts.rp1Target));
    column.PutElement(7, 0, COleVariant(input.GetAccessLevel()));
    // Row 9 holds the run's time converted by CKaxUtility::GetLocalTime, next to the raw value
    // written in row 3.
    column.PutElement(8, 0, COleVariant(CKaxUtility::GetLocalTime(when)));
    // A control number without an expiration date shows "NA", as everywhere.
    const COleDateTime& expiration = input.GetControlExpirationDate();
    column.PutElement(
        9, 0,
        COleVariant(expiration == CKaxUtility::GetDefaultDateTime()
                        ? CString("NA")
                        : expiration.Format(CKaxUtility::GetUniversalDateDisplayFormat())));
    excel.ExportToSheet(workbook, sheet, cell, column);
}

void ExportReporterBeadData(CExcelHelper& excel, _Workbook& workbook, long sheet, const Cell& cell,
                            const CReporterDisplayResult& reporter) {
    const std::vector<double>& medians = reporter.GetMedianValues();
    // Seven rows: the blank well followed by six more medians. When fewer medians are stored, only
    // that many rows are filled; a longer list is cut at seven.
    COleSafeArray column(7, 1);
    for (long i = 0; i < 7 && i < static_cast<long>(medians.size()); ++i) {
        column.PutElement(i, 0, COleVariant(medians[static_cast<size_t>(i)]));
    }
    excel.ExportToSheet(workbook, sheet, cell, column);
}

// ---- The report sheet ----------------------------------------------------------------------
// The report sheet shows every value as the results dialog shows it, written as text into the
// cells the template marks "{name}", so that the file holds what is printed and any viewer
// shows it without recalculating.

constexpr char kDash[] = "\xE2\x80\x94";  // the em dash between a signature's parts

// As the results dialog formats a measured value: "NA" for a value not measured (-1).
// A value out of specification is never rounded onto the limit it fails.
CString Measured(double value, int decimals, const char* suffix = "", bool within = true) {
    // Only exactly -1 counts as not measured; any other value, negative ones included, is
    // formatted.
    if (value == -1.0) {
        return "NA";
    }
    CString text;
    // The value is formatted with the given number of decimals, for example 98.76 with one decimal
    // gives "98.8". JudgedText may then adjust that text against the verdict, and the suffix is
    // added after, giving "98.8%".
    text.Format("%.*f", decimals, value);
    return CString(kxv::criteria::JudgedText(value, text.str(), within).c_str()) + suffix;
}

// "2026-12-12 11:00:00 CET": a time with the name of its zone.
CString WithZone(const std::tm& when) {
    char text[64];
    // %Z takes the zone name from the tm passed in, so the caller must fill the zone fields, as
    // localtime_r and mktime do.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &when);
    return text;
}

// Copies only the calendar fields, converting to tm's conventions: 2026-12-12 becomes tm_year 126
// and tm_mon 11. The other fields stay zero until timegm or mktime normalises a copy.
std::tm TmOf(const COleDateTime& time) {
    std::tm tm{};
    tm.tm_year = time.GetYear() - 1900;
    tm.tm_mon = time.GetMonth() - 1;
    tm.tm_mday = time.GetDay();
    tm.tm_hour = time.GetHour();
    tm.tm_min = time.GetMinute();
    tm.tm_sec = time.GetSecond();
    return tm;
}

// A time stored in UTC, shown in the local zone.
CString LocalTimeText(const COleDateTime& utc) {
    // An invalid or null date shows "NA" instead of a converted time.
    if (utc.GetStatus() != COleDateTime::valid) {
        return "NA";
    }
    std::tm tm = TmOf(utc);
    // timegm reads the fields as UTC to get the instant, and localtime_r converts that instant to
    // the local zone, setting its zone name and DST flag.
    const std::time_t instant = timegm(&tm);
    std::tm local{};
    localtime_r(&instant, &local);
    return WithZone(local);
}

// A time stored as the local time of its day (runs of older versions), shown as stored with
// the local zone's name for that day.
CString StoredLocalTimeText(const COleDateTime& local) {
    if (local.GetStatus() != COleDateTime::valid) {
        return "NA";
    }
    std::tm tm = TmOf(local);
    // With tm_isdst at -1, mktime decides for itself whether daylight saving applies on that day.
    tm.tm_isdst = -1;
    // mktime works on a copy because it may normalise the fields; only the zone name and DST flag
    // are taken from it.
    std::tm named = tm;
    // When mktime cannot resolve the time, the stored time is shown in the universal format
    // without a zone name.
    if (mktime(&named) == static_cast<std::time_t>(-1)) {
        return local.Format(CKaxUtility::GetUniversalDateTimeDisplayFormat());
    }
    // mktime may move a time that does not exist locally; the stored time is shown as it is.
    tm.tm_zone = named.tm_zone;
    tm.tm_isdst = named.tm_isdst;
    return WithZone(tm);
}

}  // namespace

bool CExcelValidationRptGenerator::RunPassed(const CValidationInput* input,
                                             const COpticsDisplayResult* optics,
                                             const CReporterDisplayResult* reporter,
                                             const CClassifyDisplayResult* classify,
                                             const CFluidicsDisplayResult* fluidics) {
    // A null input counts as type 4, which expects all four procedures. Types 0 to 3 expect only
    // optics, reporter, classify or fluidics respectively.
    const long type = input != nullptr ? input->GetValidationType() : 4;
    const bool expected[] = {type == 0 || type == 4, type == 1 || type == 4, type == 2 || type == 4,
                             type == 3 || type == 4};
    // Rows stored before the pass state was kept have no verdict: their result text says it.
    const auto passed = [](const auto* result) {
        bool verdict = false;
        // GetPassFailStatus returns whether a stored verdict exists. Without one, only a result
        // text equal to "Passed" counts as a pass.
        return result->GetPassFailStatus(verdict) ? verdict : result->GetResult() == "Passed";
    };
    const bool present[] = {optics != nullptr, reporter != nullptr, classify != nullptr,
                            fluidics != nullptr};
    // A procedure the run type expects but whose result is missing fails the run. For example,
    // type 1 with no reporter result returns false at once.
    for (int i = 0; i < 4; ++i) {
        if (expected[i] && !present[i]) {
            return false;
        }
    }
    // Every present result must pass, including one the run type did not expect.
    return (optics == nullptr || passed(optics)) && (reporter == nullptr || passed(reporter)) &&
           (classify == nullptr || passed(classify)) && (fluidics == nullptr || passed(fluidics));
}

namespace {

struct SheetValues {
    // Keys are the names inside the template's "{name}" cells, such as "verdict" or
    // "optics.1.value".
    std::map<std::string, CString> values;
    std::set<std::string> performed;        // procedures with a result: their grid rows show
    std::map<std::string, CString> labels;  // a label of the template and the text it shows
};

// One procedure's block: result text, then label, specification, shown value and verdict
// of each row.
void AddBlock(SheetValues& sheet, const std::string& key, const CString& result,
              const std::vector<Row>& rows, const std::vector<CString>& shown) {
    // A procedure is marked performed even when it has no rows, so its grid rows stay visible.
    sheet.performed.insert(key);
    sheet.values[key + ".result"] = result;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Row keys number from 1. For example, key "fluidics" with i = 0 gives "fluidics.1.label",
        // "fluidics.1.spec" and so on. shown must hold at least as many entries as rows.
        const std::string prefix = key + "." + std::to_string(i + 1) + ".";
        sheet.values[prefix + "label"] = rows[i].label;
        sheet.values[prefix + "spec"] = rows[i].specification;
        sheet.values[prefix + "value"] = shown[i];
        sheet.values[prefix + "verdict"] = rows[i].withinSpec ? "Pass" : "Fail";
    }
}

std::vector<CString> OpticsShown(const COpticsDisplayResult& optics, const std::vector<Row>& rows) {
    const auto& criteria = kxv::criteria::OpticsCriteria();
    std::vector<CString> shown;
    // Stops at the shorter of the two lists; the decimals of each criterion depend on the run's
    // spec set.
    for (size_t i = 0; i < rows.size() && i < criteria.size(); ++i) {
        shown.push_back(Measured(rows[i].value, criteria[i].decimals(optics.GetValidationSpecSet()),
                                 "", rows[i].withinSpec));
    }
    return shown;
}

std::vector<CString> PercentShown(const std::vector<Row>& rows) {
    std::vector<CString> shown;
    for (const Row& row : rows) {
        // Always one decimal with a percent sign, for example 0.5 gives "0.5%".
        shown.push_back(Measured(row.value, 1, "%", row.withinSpec));
    }
    return shown;
}

CString MediansShown(const CReporterDisplayResult& reporter) {
    const std::vector<double>& medians = reporter.GetMedianValues();
    CString text;
    // At most seven wells. Well 0 is labelled "Blank" and the others by number, with three spaces
    // between entries and no decimals, for example "Blank: 12   1: 345".
    for (size_t well = 0; well < medians.size() && well < 7; ++well) {
        CString one;
        one.Format("%s%s: %s", well == 0 ? "" : "   ",
                   well == 0 ? "Blank" : std::to_string(well).c_str(),
                   Measured(medians[well], 0).GetString());
        text += one;
    }
    return text;
}

// The meaning of a signature line ("performed", "reviewed", "approved" or "rejected"); empty
// when the line's first line is not "name — meaning — time".
std::string MeaningOf(const CString& line) {
    // Only the first line is checked, so any comment lines after it are ignored.
    const std::string text = line.str().substr(0, line.str().find('\n'));
    const std::string dash = std::string(" ") + kDash + " ";
    const size_t first = text.find(dash);
    const size_t second = first == std::string::npos ? first : text.find(dash, first + 1);
    // The line is rejected when the name is empty (a separator at 0), when it has fewer or more
    // than two " — " separators, or when nothing follows the second separator.
    if (first == 0 || first == std::string::npos || second == std::string::npos ||
        text.find(dash, second + 1) != std::string::npos || second + dash.size() >= text.size()) {
        return {};
    }
    // The text between the two separators is lowercased, so "Approved" and "APPROVED" both count
    // as "approved".
    std::string meaning = text.substr(first + dash.size(), second - first - dash.size());
    for (char& ch : meaning) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return meaning == "performed" || meaning == "reviewed" || meaning == "approved" ||
                   meaning == "rejected"
               ? meaning
               : std::string();
}

// Fills the "{name}" cells of the report sheet and its footer; the grid rows of procedures
// without a result are hidden. A name the generator does not know is left blank.
void FillReportSheet(CExcelHelper& excel, _Workbook& workbook, long reportSheet,
                     const SheetValues& sheet) {
    // reportSheet is the 1-based sheet index the settings gave.
    _Worksheet report = workbook.GetWorksheets().GetItem(COleVariant(reportSheet));
    for (const kxv::xlsx::TextCell& cell : report.GetTextCells()) {
        const std::string& text = cell.text;
        // A label text of the template is replaced before placeholders are checked. For example,
        // "Approved by" becomes "Rejected by" when AddSignOff put that into labels.
        if (const auto label = sheet.labels.find(text); label != sheet.labels.end()) {
            excel.ExportToSheet(workbook, reportSheet, {cell.row, cell.column}, label->second);
            continue;
        }
        // Only cells of at least three characters enclosed in braces are placeholders; "{}" and
        // plain text stay as they are.
        if (text.size() < 3 || text.front() != '{' || text.back() != '}') {
            continue;
        }
        const std::string name = text.substr(1, text.size() - 2);
        CString value;
        // A "{grid:key}" cell hides its row when key was not performed, and its own text is then
        // cleared by writing the empty value.
        if (name.rfind("grid:", 0) == 0) {
            if (sheet.performed.count(name.substr(5)) == 0) {
                report.SetRowHidden(cell.row, true);
            }
        } else if (const auto found = sheet.values.find(name); found != sheet.values.end()) {
            value = found->second;
        }
        // Every placeholder is overwritten, so an unknown name leaves an empty cell instead of the
        // "{name}" text.
        excel.ExportToSheet(workbook, reportSheet, {cell.row, cell.column}, value);
    }
    CString footer = report.GetFooter();
    // The footer's "{version}" is replaced with the build's KXV_VERSION.
    footer.Replace("{version}", KXV_VERSION);
    report.SetFooter(footer);
}

// The signatures in the rows of their meanings. A signature replaces the operator's name;
// several of one meaning share the row. A rejection is a decision and goes to the approval's
// row, which then says so in its label.
void AddSignOff(SheetValues& shown, const std::vector<CString>& signatures) {
    // These flags are gathered over all signatures and only decide the approval row's label after
    // the loop.
    bool approved = false;
    bool rejected = false;
    for (const CString& line : signatures) {
        const std::string meaning = MeaningOf(line);
        approved = approved || meaning == "approved";
        rejected = rejected || meaning == "rejected";
        // A rejection shares the "signoff.approved" key with approvals. SetSignatures admits only
        // lines with a known meaning, so the key is always one of the three sign-off rows.
        CString& row = shown.values["signoff." + (meaning == "rejected" ? "approved" : meaning)];
        // A "performed" signature replaces the row, including the operator name ShownValues put
        // there. Other meanings append with "; ", for example two reviews give "A; B".
        row = row.IsEmpty() || meaning == "performed" ? line : row + "; " + line;
    }
    if (rejected) {
        // With both an approval and a rejection the label names both; with only a rejection it
        // reads "Rejected by".
        shown.labels["Approved by"] = approved ? "Approved or rejected by" : "Rejected by";
    }
}

// Every value the report sheet shows, as the results dialog shows it.
SheetValues ShownValues(const CValidationInput* input, const CReporterDisplayResult* reporter,
                        const CClassifyDisplayResult* classify, const COpticsDisplayResult* optics,
                        const CFluidicsDisplayResult* fluidics, const RunFacts& facts,
                        const std::vector<CString>& signatures, const CString& performedBy) {
    SheetValues shown;
    auto& values = shown.values;
    // The overall verdict uses the same rule RunPassed applies, so the report and its callers
    // agree.
    values["verdict"] =
        CExcelValidationRptGenerator::RunPassed(input, optics, reporter, classify, fluidics)
            ? "Passed"
            : "Failed";
    if (input != nullptr) {
        const COleDateTime& when = input->GetValidationDateTime();
        values["specification"] = input->GetSpecification();
        values["run_key"] = when.Format("%Y-%m-%dT%H:%M:%SZ");
        // Runs stored in UTC are converted to local time. Runs stored as local time are shown as
        // stored, with that day's zone name.
        values["run_time"] =
            input->IsDateStoredInGMT() ? LocalTimeText(when) : StoredLocalTimeText(when);
        values["operator"] = input->GetUserName();
        values["access_level"] = input->GetAccessLevel();
        values["serial_number"] = input->GetSerialNumber();
        const COleDateTime& expiration = input->GetControlExpirationDate();
        values["expiration_date"] =
            expiration == CKaxUtility::GetDefaultDateTime()
                ? CString("NA")
                : expiration.Format(CKaxUtility::GetUniversalDateDisplayFormat());
        // A name set through SetPerformedBy wins over the stored operator; a "performed" signature
        // later replaces either.
        values["signoff.performed"] = performedBy.IsEmpty() ? input->GetUserName() : performedBy;
    }
    // Without any result these keys are never set, so their cells stay blank.
    if (facts.result != nullptr) {
        values["control_number"] = facts.result->GetFormattedControlKitID();
        CString voltage;
        // Formatted with four decimals before CKaxUtility trims the zeros.
        voltage.Format("%.4f", facts.pmtVoltage);
        CKaxUtility::TrimZerosUntilOneDecimal(voltage);
        values["pmt_voltage"] = voltage;
        values["rp1_target"] = Measured(facts.rp1Target, 0);
    }
    // The creation time is the current time, shown in the local zone.
    values["created"] = LocalTimeText(CKaxUtility::GetCurrentGMTDateTime());

    if (optics != nullptr) {
        const std::vector<Row> rows = ExtractOptRowData(*optics);
        AddBlock(shown, "optics", optics->GetResult(), rows, OpticsShown(*optics, rows));
    }
    if (fluidics != nullptr) {
        const std::vector<Row> rows = ExtractFluidicsRowData(*fluidics);
        AddBlock(shown, "fluidics", fluidics->GetResult(), rows, PercentShown(rows));
    }
    if (reporter != nullptr) {
        std::vector<Row> rows = ExtractReporterRowData(*reporter);
        // Without valid reporter data, every verdict is forced to Fail, matching the 0 the data
        // sheet writes.
        if (!reporter->IsReporterDataValid()) {
            for (Row& row : rows) {
                row.withinSpec = false;  // as the data sheet says: no value, no pass
            }
        }
        // The five display strings are paired with the reporter rows by index, in this order.
        AddBlock(shown, "reporter", reporter->GetResult(), rows,
                 {reporter->GetDynamicRangeString(), reporter->GetLinearityString(),
                  reporter->GetSlopeDisplayString(), reporter->GetAccuracyString(),
                  reporter->GetSensitivityThersholdString()});
        values["reporter.medians"] = MediansShown(*reporter);
    }
    if (classify != nullptr) {
        const std::vector<Row> rows = ExtractClassifyRowData(*classify);
        AddBlock(shown, "classify", classify->GetResult(), rows, PercentShown(rows));
    }
    // A procedure without a result shows "Not performed", and its grid rows are hidden since it is
    // missing from performed.
    for (const char* key : {"optics", "fluidics", "reporter", "classify"}) {
        if (shown.performed.count(key) == 0) {
            values[std::string(key) + ".result"] = "Not performed";
        }
    }
    // Sign-off comes last, so a "performed" signature can replace the operator name set above.
    AddSignOff(shown, signatures);
    return shown;
}

}  // namespace

CString CExcelValidationRptGenerator::GetReportNameOf(const CValidationInput& input) {
    return "Validation Report " + input.GetValidationDateTime().Format("%Y-%m-%d %H-%M-%S") +
           (input.IsDateStoredInGMT() ? " UTC" : "");
}

// All or nothing: one malformed line rejects the whole list and keeps the signatures taken before.
bool CExcelValidationRptGenerator::SetSignatures(const std::vector<CString>& signatures) {
    for (const CString& line : signatures) {
        if (MeaningOf(line).empty()) {
            return false;
        }
    }
    m_signatures = signatures;
    return true;
}

void CExcelValidationRptGenerator::SetPdfOutput(const CString& path, bool sendToPrinter) {
    m_pdfPath = path;
    m_sendToPrinter = sendToPrinter;
}

bool CExcelValidationRptGenerator::GenerateReport(
    const CString& folder, const CString& templateName, const CValidationInput* input,
    const CReporterDisplayResult* reporter, const CClassifyDisplayResult* classify,
    const COpticsDisplayResult* optics, const CFluidicsDisplayResult* fluidics, bool show,
    bool print, bool quiet) {
    // Cleared first, so a failed or early-ended call never reports a path from an earlier report.
    m_savedPath.Empty();
    // Ends before Excel is started when there is nothing to do. This also guarantees at least one
    // result, which ExportValidationInfo needs.
    if ((!show && !print) || (!reporter && !classify && !optics && !fluidics)) {
        return false;
    }

    CExcelHelper excel;
    int oldInteractive = 0;
    // A launch failure or an exception here returns with nothing opened, so there is nothing to
    // close.
    try {
        if (!excel.LaunchExcel(quiet)) {
            return false;
        }
        // The previous interactive state is kept and restored after the report on every path that
        // gets this far.
        oldInteractive = excel.SetInteractive(0);
    } catch (...) {
        return false;
    }
    // The sink captures this, so notes go to m_noteSink when one is set when a note arrives.
    // Otherwise they go to a message box, unless quiet.
    excel.SetMessageSink([quiet, this](const CString& text) {
        if (m_noteSink) {
            m_noteSink(text);
        } else if (!quiet) {
            kxv::ui::ShowMessage(text, kxv::ui::Buttons::Ok, kxv::ui::Icon::Information);
        }
    });
    // A name from SetReportName takes priority over the one derived from the run.
    if (!m_reportName.IsEmpty()) {
        excel.SetReportName(m_reportName);
    } else if (input != nullptr) {
        excel.SetReportName(GetReportNameOf(*input));
    }
    if (!m_reportPath.IsEmpty()) {
        excel.SetReportPath(m_reportPath, m_replaceReport);
    }
    if (!m_pdfPath.IsEmpty()) {
        excel.SetPdfOutput(m_pdfPath, m_sendToPrinter);
    }

    _Workbook workbook;
    bool result = false;
    bool keepOpen = false;
    try {
        CString path;
        // The folder is used as given, so it must end in '/'. For example, "/t/" and
        // "KXValidation4_Report" give "/t/KXValidation4_Report.xltx".
        path.Format("%s%s.xltx", folder.GetString(), templateName.GetString());
        excel.CreateWorkbookFromTemplate(workbook, path);

        // The constructor reads the settings column of the new workbook's first sheet, so it must
        // come after the workbook is created.
        CExcelValidationRptSettingsLoader settings(excel, workbook);
        CString error;
        // When the check fails, result stays false and the workbook is closed below.
        if (!settings.CheckSettings(workbook, error)) {
            if (!quiet) {
                kxv::ui::ShowMessage(LoadModuleString(IDS_VALIDATION_REPORT_FAILED) + error,
                                     kxv::ui::Buttons::Ok, kxv::ui::Icon::Error);
            }
        } else {
            const long sheet = settings.GetDataWorksheetIndex();
            RunFacts facts;
            // This call order makes the first present of optics, reporter, classify and fluidics
            // supply the general facts.
            TakeFacts(facts, optics);
            TakeFacts(facts, reporter);
            TakeFacts(facts, classify);
            TakeFacts(facts, fluidics);
            if (input != nullptr) {
                ExportValidationInfo(excel, workbook, sheet, settings.GetGeneralInfoLocation(),
                                     *input, facts);
            }
            // Data-sheet blocks are written only for results present; only the reporter passes its
            // validity flag.
            if (reporter != nullptr) {
                ExportBlock(excel, workbook, sheet, settings.GetReporterLocation(),
                            reporter->GetResult(), ExtractReporterRowData(*reporter),
                            reporter->IsReporterDataValid());
                ExportReporterBeadData(excel, workbook, sheet, settings.GetReporterBeadLocation(),
                                       *reporter);
            }
            if (classify != nullptr) {
                ExportBlock(excel, workbook, sheet, settings.GetClassifyLocation(),
                            classify->GetResult(), ExtractClassifyRowData(*classify));
            }
            if (optics != nullptr) {
                ExportBlock(excel, workbook, sheet, settings.GetOpticsLocation(),
                            optics->GetResult(), ExtractOptRowData(*optics));
            }
            if (fluidics != nullptr) {
                ExportBlock(excel, workbook, sheet, settings.GetFluidicsLocation(),
                            fluidics->GetResult(), ExtractFluidicsRowData(*fluidics));
            }

            // The report sheet is filled after the data sheet, from the same results and facts.
            FillReportSheet(excel, workbook, settings.GetReportWorksheetIndex(),
                            ShownValues(input, reporter, classify, optics, fluidics, facts,
                                        m_signatures, m_performedBy));
            excel.ActivateWorksheet(workbook, settings.GetReportWorksheetIndex());
            // The workbook is made visible and its saved path recorded when shown, or when
            // excel.Creator() is false. It stays open only when show was asked, so a print-only
            // report is still closed below.
            if (show || !excel.Creator()) {
                excel.MakeVisible();
                m_savedPath = excel.GetSavedPath();
                keepOpen = show;
            }
            // Printing takes the report sheet, after activation and any showing.
            if (print) {
                excel.PrintWorksheet(workbook, settings.GetReportWorksheetIndex());
            }
            result = true;
        }
    } catch (CExcelException& exception) {
        // Only CExcelException carries a message to show; any other exception fails silently. Both
        // close the workbook.
        if (!quiet) {
            kxv::ui::ShowMessage(exception.GetErrorMessage(), kxv::ui::Buttons::Ok,
                                 kxv::ui::Icon::Error);
        }
        result = false;
        keepOpen = false;
    } catch (...) {
        result = false;
        keepOpen = false;
    }

    // Restores the saved interactive state whether the report succeeded or not.
    excel.SetInteractive(oldInteractive);
    // Any workbook not kept open is closed with false, and Excel is quit only when excel.Creator()
    // is true.
    if (!keepOpen && workbook.IsOpen()) {
        excel.CloseWorkbook(workbook, false);
        if (excel.Creator()) {
            excel.QuitApp();
        }
    }
    return result;
}
