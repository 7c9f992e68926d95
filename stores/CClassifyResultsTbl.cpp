// The ClassifyResults rows. The five bead slots are positional: slot A holds the run's
// lowest region whatever its number, in the columns once named after region 34, and so on.
#include "stores/CClassifyResultsTbl.h"

#include <cstdlib>

#include "platform/database/KXTblDataSet.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "stores/ResultTableSupport.h"

namespace {

constexpr char kTable[] = "ClassifyResults";
// The presence of the first of these columns tells the constructor whether the table already has
// the per-slot region layout. Each column holds the slot's region number as text.
constexpr const char* kRegionColumns[5] = {"BeadARegion", "BeadBRegion", "BeadCRegion",
                                           "BeadDRegion", "BeadERegion"};
// The regions of the slots before they were stored with each run.
constexpr const char* kFormerRegions[5] = {"34", "38", "54", "73", "77"};

// A row buffer for a dataset. Add fills the fields after Bind and before AddNewRecord, so the
// dataset must read the values from these fields when it writes, and the Row must outlive the
// dataset's use of them.
struct Row {
    COleDateTime dateTime;
    double percents[5] = {};
    long inRange[5] = {};
    CString regions[5];
    long result = 0;
    double pmtVoltage = 0, rp1Target = 0, ddEfficiency = 0;
    CString resultText;
    long passState = 0;

    void Bind(CKXTblDataSet& rows) {
        // Slot i always uses column i whatever its region. A run whose lowest region is 12 still
        // stores that region's percent in Region34PercentVal and its number in BeadARegion.
        static const char* const percentColumns[5] = {"Region34PercentVal", "Region38PercentVal",
                                                      "Region54PercentVal", "Region73PercentVal",
                                                      "Region77PercentVal"};
        static const char* const inRangeColumns[5] = {"Region34ValInRange", "Region38ValInRange",
                                                      "Region54ValInRange", "Region73ValInRange",
                                                      "Region77ValInRange"};
        rows.ResetData();
        rows.BindDateTime("Date_Time", dateTime);
        for (int i = 0; i < 5; ++i) {
            rows.BindDoubleData(percentColumns[i], percents[i]);
            rows.BindLongData(inRangeColumns[i], inRange[i]);
            rows.BindStringData(kRegionColumns[i], regions[i]);
        }
        rows.BindLongData("Result", result);
        rows.BindDoubleData("PMTVoltage", pmtVoltage);
        rows.BindDoubleData("RP1TargetVal", rp1Target);
        rows.BindDoubleData("DDEfficiency", ddEfficiency);
        rows.BindStringData("ResultStr", resultText);
        rows.BindLongData("ResultsPass", passState);
    }

    // Rebuilds the region-to-percent map from the slots. With regions "34","38","54","73","77" the
    // keys are 34 through 77. An empty region text parses as 0, and slots sharing a number
    // collapse into one key, with the later slot's percent kept.
    CClassifyResults Record() const {
        std::map<int, double> efficiencies;
        for (int i = 0; i < 5; ++i) {
            efficiencies[std::atoi(regions[i])] = percents[i];
        }
        return CClassifyResults(
            resultText, passState,
            CClassifyRunInfo(static_cast<CClassifyRunInfo::eClassifyResult>(result), efficiencies,
                             ddEfficiency, pmtVoltage, rp1Target));
    }
};

// Derives the stored result text and pass state from the run's result code. A low-beads code picks
// its text by its offset from eClassifyLowBeadsA, so eClassifyLowBeadsC takes index 2, the C text.
// Any code not matched, including unknown ones, reads as aborted.
void ResultOf(const CClassifyValidator& validator, CString& text, long& passState) {
    static const unsigned lowBeadTexts[] = {
        IDS_RESULT_CLASSIFY_LOW_BEADS_A, IDS_RESULT_CLASSIFY_LOW_BEADS_B,
        IDS_RESULT_CLASSIFY_LOW_BEADS_C, IDS_RESULT_CLASSIFY_LOW_BEADS_D,
        IDS_RESULT_CLASSIFY_LOW_BEADS_E};
    // Only the completed branch can change this. Every other outcome is stored as failed.
    passState = kxv::store::ePassFailed;
    const int code = validator.GetClassifyRunInfo().GetResult();
    if (code == CClassifyRunInfo::eClassifyCompleted) {
        kxv::store::CompletedResult(validator.IsResultsPassed(), text, passState);
    } else if (code >= CClassifyRunInfo::eClassifyLowBeadsA &&
               code <= CClassifyRunInfo::eClassifyLowBeadsE) {
        text = LoadModuleString(lowBeadTexts[code - CClassifyRunInfo::eClassifyLowBeadsA]);
    } else if (code == CClassifyRunInfo::eClassifyCanceled) {
        text = LoadModuleString(IDS_RESULT_CANCELED);
    } else if (code == CClassifyRunInfo::eClassifyNotPerformed) {
        text = LoadModuleString(IDS_RESULT_NOT_PERFORMED);
    } else {
        text = LoadModuleString(IDS_RESULT_ABORTED);
    }
}

}  // namespace

// The upgrade runs only when CreateTableIfMissing returns true and the table still lacks
// BeadARegion. The columns are added before the update that fills them, and the pass-state column
// is added last.
CClassifyResultsTbl::CClassifyResultsTbl(CKXDatabase* database) : m_database(*database) {
    if (!kxv::store::CreateTableIfMissing(m_database, kTable, IDS_CREATE_CLASSIFY_RESULTS_TBL) ||
        kxv::store::HasColumn(m_database, kTable, kRegionColumns[0])) {
        return;
    }
    // Existing rows get the former fixed numbers, e.g. every row's BeadBRegion becomes 38,
    // matching the columns they were written to.
    for (int i = 0; i < 5; ++i) {
        kxv::store::Execute(m_database, "Alter table %s add column %s string", kTable,
                            kRegionColumns[i]);
        kxv::store::Execute(m_database, "update %s SET %s = %s", kTable, kRegionColumns[i],
                            kFormerRegions[i]);
    }
    kxv::store::AddPassStateColumn(m_database, kTable, "ResultsPass");
}

// Returns false without writing when OpenRunRow returns true for this dateTime. Otherwise it
// returns whatever AddNewRecord reports.
bool CClassifyResultsTbl::Add(const COleDateTime& dateTime, const CClassifyValidator& validator) {
    Row row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    if (kxv::store::OpenRunRow(rows, kTable, dateTime)) {
        return false;
    }
    const CClassifyRunInfo& run = validator.GetClassifyRunInfo();
    // These flags follow slot letters, so within[i] is stored beside the i-th region in iteration
    // order.
    const bool within[5] = {
        validator.IsBeadAPercentWithinSpec(), validator.IsBeadBPercentWithinSpec(),
        validator.IsBeadCPercentWithinSpec(), validator.IsBeadDPercentWithinSpec(),
        validator.IsBeadEPercentWithinSpec()};
    row.dateTime = dateTime;
    int slot = 0;
    // Slots are filled in the order GetRegionEfficiencyValues yields its pairs. A sixth region and
    // later are dropped. With fewer than five regions the remaining slots keep a zero percent, an
    // empty region and inRange 0.
    for (const auto& [region, percent] : run.GetRegionEfficiencyValues()) {
        if (slot == 5) {
            break;
        }
        row.percents[slot] = percent;
        row.regions[slot].Format("%d", region);
        row.inRange[slot] = within[slot];
        ++slot;
    }
    row.result = run.GetResult();
    row.pmtVoltage = run.GetPMTVoltage();
    row.ddEfficiency = run.GetDDEfficiencyVal();
    row.rp1Target = run.GetRP1TargetVal();
    // The same derivation as GetResultText, so the stored text matches what callers compute for a
    // validator.
    ResultOf(validator, row.resultText, row.passState);
    return rows.AddNewRecord();
}

// The shared helpers bind a Row and convert each match through Row::Record, which rebuilds the run
// info from the stored columns.
bool CClassifyResultsTbl::Find(const COleDateTime& dateTime, CClassifyResults& result) const {
    return kxv::store::FindRun<Row>(m_database, kTable, dateTime, result);
}

void CClassifyResultsTbl::FindAll(
    std::vector<std::pair<COleDateTime, CClassifyResults>>& results) const {
    kxv::store::FindAllRuns<Row>(m_database, kTable, results);
}

void CClassifyResultsTbl::FindBetween(
    const COleDateTime& from, const COleDateTime& to,
    std::vector<std::pair<COleDateTime, CClassifyResults>>& results) const {
    kxv::store::FindRunsBetween<Row>(m_database, kTable, from, to, results);
}

// Lets callers compute the text and pass state that Add would store, without writing a row.
void CClassifyResultsTbl::GetResultText(const CClassifyValidator& validator, CString& text,
                                        long& passState) {
    ResultOf(validator, text, passState);
}
