// Rows of the specification tables and how they are found, shared and upgraded.
// Value rows are shared: a part whose values are stored already reuses that row's index.
#include "specs/SpecTables.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <stdexcept>

#include "platform/database/KXDatabaseUtilities.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "specs/CValidationSpecType.h"

namespace {

// Table names, used both to test whether a table exists and to build the statements run against
// it.
constexpr char kSpecifications[] = "Specifications";
constexpr char kSpecDetails[] = "SpecDetails";
constexpr char kOpticalSpec[] = "OpticalSpec";
constexpr char kReporterSpec[] = "ReporterSpec";
constexpr char kClassifySpec[] = "ClassifySpec";
constexpr char kFluidicsSpec[] = "FluidicsSpec";
// The name column, shared by Specifications and SpecDetails.
constexpr char kSpecificationColumn[] = "Specification";

// The stored sixth well of a reporter specification that has only five.
constexpr double kNoSixthWell = -1.0;

// The create statement is loaded from the string table by createTextId; an existing table is left
// untouched, with no upgrade here.
void CreateTableIfMissing(CKXDatabase& database, const char* table, unsigned createTextId) {
    if (!database.IsTableExists(table)) {
        database.ExecuteSqlCommand(LoadModuleString(createTextId));
    }
}

// Opens the whole table only to inspect its column list, then closes it before returning.
bool HasColumn(CKXDatabase& database, const char* table, const char* column) {
    CKXTblDataSet rows(database);
    rows.Open(table);
    const bool has = rows.IsColumnExists(column);
    rows.Close();
    return has;
}

// Up to three texts fill the format's %s places; unused ones default to empty. Sql("select * from
// %s where %s=?", "OpticalSpec", "OpticalIndex") gives "select * from OpticalSpec where
// OpticalIndex=?".
CString Sql(const char* format, const char* a, const char* b = "", const char* c = "") {
    CString sql;
    sql.Format(format, a, b, c);
    return sql;
}

// The index a new row of a value table gets: one past the last row's, or 1 in an empty table.
long NextIndex(CKXTblDataSet& rows, const long& boundIndex) {
    // The cursor must sit on a row for a non-empty table, which is why callers move to the first
    // row before calling.
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return 1;
    }
    // boundIndex is the caller's bound index field, so after MoveLast it holds the last row's
    // index. A last row with index 4 gives 5. It uses the last row in table order, not the largest
    // index.
    rows.MoveLast();
    return boundIndex + 1;
}

// One OpticalSpec row: values holds low/high pairs for DD median, CL1 median, CL1 CV, CL2 median,
// CL2 CV, RP1 median and RP1 CV.
struct OpticalRow {
    long index = 0;
    double values[14] = {};

    void Bind(CKXTblDataSet& rows) {
        static const char* const columns[14] = {
            "DDMedianLowVal", "DDMedianHighVal", "CL1MedianLowVal", "CL1MedianHighVal",
            "CL1CVLowVal",    "CL1CVHighVal",    "CL2MedianLowVal", "CL2MedianHighVal",
            "CL2CVLowVal",    "CL2CVHighVal",    "RP1MedianLowVal", "RP1MedainHighVal",
            "RP1CVLowVal",    "RP1CVHigVal"};
        // Binding comes before Open, so each row the dataset moves to is copied into these fields.
        rows.ResetData();
        rows.BindLongData("OpticalIndex", index);
        for (int i = 0; i < 14; ++i) {
            rows.BindDoubleData(columns[i], values[i]);
        }
    }
};

// The fourteen limits of an optics part, in the order of OpticalRow::values.
void OpticsLimits(const COpticsSpecData& data, double (&limits)[14]) {
    // Each range gives its low value first, so the pair for range i lands at 2i and 2i+1. CL1 CV
    // (i = 2) fills limits[4] and limits[5].
    const COpticsSpecData::Range* ranges[7] = {
        &data.GetDDMedianRange(),    &data.GetCL1MedianRange(),    &data.GetCL1PercentCVRange(),
        &data.GetCL2MedianRange(),   &data.GetCL2PercentCVRange(), &data.GetRP1MedianRange(),
        &data.GetRP1PercentCVRange()};
    for (int i = 0; i < 7; ++i) {
        limits[2 * i] = ranges[i]->first;
        limits[2 * i + 1] = ranges[i]->second;
    }
}

// One ReporterSpec row; expected[0] is the blank and expected[1] to expected[6] the wells.
struct ReporterRow {
    long index = 0;
    double slopeLow = 0, slopeHigh = 0, thershold = 0, dynamicLow = 0, dynamicHigh = 0;
    double linearity = 0, sensitivity = 0, accuracy = 0;
    double expected[7] = {};

    void Bind(CKXTblDataSet& rows) {
        static const char* const wells[7] = {"expectedValForBlank",    "expectedValForWellOne",
                                             "expectedValForWellTwo",  "expectedValForWellThree",
                                             "expectedValForWellFour", "expectedValForWellFive",
                                             "expectedValForWellSix"};
        rows.ResetData();
        rows.BindLongData("ReporterIndex", index);
        rows.BindDoubleData("SlopeRangeMinVal", slopeLow);
        rows.BindDoubleData("SlopeRangeHighVal", slopeHigh);
        rows.BindDoubleData("Thershold", thershold);
        rows.BindDoubleData("DynamicRangeLowVal", dynamicLow);
        rows.BindDoubleData("DynamicRangeHighVal", dynamicHigh);
        rows.BindDoubleData("LinearityMinCutOff", linearity);
        rows.BindDoubleData("sensitivityMaxCutOff", sensitivity);
        rows.BindDoubleData("accuracyPercentMinCutOff", accuracy);
        for (int i = 0; i < 7; ++i) {
            rows.BindDoubleData(wells[i], expected[i]);
        }
    }

    // The stored list: a sixth well of -1 means blank and five wells.
    std::vector<double> Expected() const {
        // A stored sixth well of -1 yields blank plus five wells (six values); any other value
        // yields seven.
        const int count = expected[6] == kNoSixthWell ? 6 : 7;
        return std::vector<double>(expected, expected + count);
    }

    bool Matches(const CReporterSpecData& data) const {
        // Every field is compared with exact double equality. The expected lists must also match
        // in length, so a part with six values never matches a row with seven.
        return slopeLow == data.GetValidSlopeRange().first &&
               slopeHigh == data.GetValidSlopeRange().second &&
               dynamicLow == data.GetValidDynamicRange().first &&
               dynamicHigh == data.GetValidDynamicRange().second &&
               linearity == data.GetLinearityMinCutoff() &&
               sensitivity == data.GetSensitivityMaxCutoff() &&
               thershold == data.GetThersholdMaxCutoff() &&
               accuracy == data.GetAccuracyPercentMinCutoff() && Expected() == data.GetExpected();
    }
};

// One ClassifySpec row; the bead regions are stored as text, the cut-offs as doubles.
struct ClassifyRow {
    long index = 0;
    double cutoffs[5] = {};  // beads A to E, whatever their regions
    double ddEfficiency = 0;
    CString regions[5];

    void Bind(CKXTblDataSet& rows) {
        static const char* const cutoffColumns[5] = {
            "precentMinCutoffRegion34", "precentMinCutoffRegion38", "precentMinCutoffRegion54",
            "precentMinCutoffRegion73", "precentMinCutoffRegion77"};
        static const char* const regionColumns[5] = {"BeadARegion", "BeadBRegion", "BeadCRegion",
                                                     "BeadDRegion", "BeadERegion"};
        rows.ResetData();
        rows.BindLongData("ClassifyIndex", index);
        for (int i = 0; i < 5; ++i) {
            rows.BindDoubleData(cutoffColumns[i], cutoffs[i]);
            rows.BindStringData(regionColumns[i], regions[i]);
        }
        rows.BindDoubleData("percentMinDDEfficiency", ddEfficiency);
    }

    // Text that does not start with a number gives 0; "034" gives 34.
    static int RegionNumber(const CString& text) { return std::atoi(text); }

    bool Matches(const CClassifySpecData& data) const {
        const double beadCutoffs[5] = {
            data.GetMinPercentCutoffBeadA(), data.GetMinPercentCutoffBeadB(),
            data.GetMinPercentCutoffBeadC(), data.GetMinPercentCutoffBeadD(),
            data.GetMinPercentCutoffBeadE()};
        const int beadRegions[5] = {data.GetBeadARegion(), data.GetBeadBRegion(),
                                    data.GetBeadCRegion(), data.GetBeadDRegion(),
                                    data.GetBeadERegion()};
        for (int i = 0; i < 5; ++i) {
            // Bead i matches only when both its cut-off and its region number agree; the regions
            // are compared as numbers, not as text.
            if (cutoffs[i] != beadCutoffs[i] || RegionNumber(regions[i]) != beadRegions[i]) {
                return false;
            }
        }
        // The DD efficiency is checked last, with exact equality.
        return ddEfficiency == data.GetMinPercentDDEfficiency();
    }
};

// One FluidicsSpec row: the index and its single carry-over cut-off.
struct FluidicsRow {
    long index = 0;
    double carryOver = 0;

    void Bind(CKXTblDataSet& rows) {
        rows.ResetData();
        rows.BindLongData("FluidicsIndex", index);
        rows.BindDoubleData("carryoverMinPercentCutoffValue", carryOver);
    }
};

// Opens the row of a value table with the given index; true when there is one.
template <typename Row>
bool ReadRow(CKXDatabase& database, const char* table, const char* indexColumn, long index,
             Row& row) {
    CKXTblDataSet rows(database);
    // Bound before Open, so the matching row's columns land in row.
    row.Bind(rows);
    rows.Open(Sql("select * from %s where %s=?", table, indexColumn), {index});
    const bool found = !rows.IsEndOfFile() && !rows.IsBeforeFile();
    if (!found) {
        // On a miss the row is reset, so callers hand back zeros. Reading index 99 from a
        // three-row table yields all-zero values.
        row = Row();
    }
    return found;
}

}  // namespace

// ---- Specifications ----

CSpecificationsTbl::CSpecificationsTbl(CKXDatabase& database) : m_database(database) {
    // Creates the table only when it is missing; this table has no upgrade step.
    CreateTableIfMissing(m_database, kSpecifications, IDS_CREATE_SPECIFICATIONS_TBL);
}

bool CSpecificationsTbl::Add(const CString& name) {
    // A duplicate name returns false without opening the table.
    if (Exists(name)) {
        return false;
    }
    CString specification;
    CKXTblDataSet rows(m_database);
    rows.BindStringData(kSpecificationColumn, specification);
    rows.Open(kSpecifications);
    specification = name;  // after Open, which reads the first row into the binding
    // The result is whatever AddNewRecord reports.
    return rows.AddNewRecord();
}

bool CSpecificationsTbl::Exists(const CString& name) const {
    return KXDatabaseUtilities::IsStringValueExistsInTbl(m_database, kSpecifications,
                                                         kSpecificationColumn, name);
}

void CSpecificationsTbl::GetAllNames(std::vector<CString>& names) const {
    // The vector is cleared first, so a reused vector holds only this table's names.
    names.clear();
    CString name;
    CKXTblDataSet rows(m_database);
    rows.BindStringData(kSpecificationColumn, name);
    rows.Open(kSpecifications);
    while (!rows.IsEndOfFile()) {
        names.push_back(name);
        rows.MoveNext();
    }
}

// ---- SpecDetails ----

namespace {

// One SpecDetails row: the name, the variant as a number and as text, and one index into each of
// the four value tables.
struct SpecDetailsRow {
    CString specification;
    long specType = 0;
    CString specTypeString;
    long optical = 0, reporter = 0, classify = 0, fluidics = 0;

    void Bind(CKXTblDataSet& rows) {
        rows.ResetData();
        rows.BindStringData("Specification", specification);
        rows.BindLongData("SpecType", specType);
        rows.BindStringData("SpecTypeString", specTypeString);
        rows.BindLongData("IndexInOpticalTable", optical);
        rows.BindLongData("IndexInReporterTable", reporter);
        rows.BindLongData("IndexInClassifyTable", classify);
        rows.BindLongData("IndexInFluidicsTable", fluidics);
    }
};

// The SpecDetails rows of one name, in table order.
void OpenDetailsOf(CKXTblDataSet& rows, const CString& name) {
    // The name is passed as a bound parameter.
    rows.Open(Sql("Select * from %s where %s=?", kSpecDetails, kSpecificationColumn), {name});
}

}  // namespace

CSpecDetailsTbl::CSpecDetailsTbl(CKXDatabase& database) : m_database(database) {
    CreateTableIfMissing(m_database, kSpecDetails, IDS_CREATE_SPEC_DETAILS_TBL);
}

bool CSpecDetailsTbl::Add(const CString& name, long specType, long opticalIndex, long reporterIndex,
                          long classifyIndex, long fluidicsIndex) {
    long o = 0, r = 0, c = 0, f = 0;
    // Find serves only as a duplicate check here; the indexes it writes are discarded.
    if (Find(name, specType, o, r, c, f)) {
        return false;
    }
    SpecDetailsRow row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    rows.Open(kSpecDetails);
    row.specification = name;
    row.specType = specType;
    // The text is taken from the string table at write time. Types other than 0 and 1 are stored
    // with empty text.
    row.specTypeString = CValidationSpecType::GetSpecTypeString(
        static_cast<CValidationSpecType::enumSpecType>(specType));
    row.optical = opticalIndex;
    row.reporter = reporterIndex;
    row.classify = classifyIndex;
    row.fluidics = fluidicsIndex;
    return rows.AddNewRecord();
}

bool CSpecDetailsTbl::Find(const CString& name, long specType, long& opticalIndex,
                           long& reporterIndex, long& classifyIndex, long& fluidicsIndex) const {
    // The outputs are zeroed first, so a miss leaves every index at 0.
    opticalIndex = reporterIndex = classifyIndex = fluidicsIndex = 0;
    SpecDetailsRow row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    OpenDetailsOf(rows, name);
    for (; !rows.IsEndOfFile(); rows.MoveNext()) {
        // The first row in table order whose variant matches wins.
        if (row.specType == specType) {
            opticalIndex = row.optical;
            reporterIndex = row.reporter;
            classifyIndex = row.classify;
            fluidicsIndex = row.fluidics;
            return true;
        }
    }
    return false;
}

void CSpecDetailsTbl::GetSpecTypes(const CString& name, std::vector<long>& specTypes) const {
    specTypes.clear();
    SpecDetailsRow row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    OpenDetailsOf(rows, name);
    for (; !rows.IsEndOfFile(); rows.MoveNext()) {
        // One entry per row, so the order and any repeats follow the table.
        specTypes.push_back(row.specType);
    }
}

// ---- OpticalSpec ----

COpticalSpecTbl::COpticalSpecTbl(CKXDatabase& database) : m_database(database) {
    CreateTableIfMissing(m_database, kOpticalSpec, IDS_CREATE_OPTICAL_SPEC_TBL);
}

long COpticalSpecTbl::Add(const COpticsSpecData& data) {
    // The part's fourteen limits are gathered first, in the same order as the bound values, so
    // each stored row can be compared as a whole.
    double limits[14];
    OpticsLimits(data, limits);
    OpticalRow row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    rows.Open(kOpticalSpec);
    for (; !rows.IsEndOfFile(); rows.MoveNext()) {
        // A row must equal all fourteen limits exactly; the first such row's index is reused and
        // nothing is written.
        if (std::equal(std::begin(limits), std::end(limits), std::begin(row.values))) {
            return row.index;
        }
    }
    // The scan leaves the cursor past the end. Without moving back, NextIndex would treat a
    // non-empty table as empty and return 1.
    rows.MoveFirst();
    const long index = NextIndex(rows, row.index);
    row.index = index;
    // The values are written after NextIndex because MoveLast has loaded the last row into the
    // bound fields.
    std::copy(std::begin(limits), std::end(limits), std::begin(row.values));
    // The index is returned whatever AddNewRecord reports.
    rows.AddNewRecord();
    return index;
}

bool COpticalSpecTbl::Read(long index, Range& ddMedian, Range& cl1Median, Range& cl1PercentCV,
                           Range& cl2Median, Range& cl2PercentCV, Range& rp1Median,
                           Range& rp1PercentCV) const {
    OpticalRow row;
    const bool found = ReadRow(m_database, kOpticalSpec, "OpticalIndex", index, row);
    Range* ranges[7] = {&ddMedian,     &cl1Median, &cl1PercentCV, &cl2Median,
                        &cl2PercentCV, &rp1Median, &rp1PercentCV};
    // All seven ranges are filled even on a miss, then with zeros.
    for (int i = 0; i < 7; ++i) {
        *ranges[i] = {row.values[2 * i], row.values[2 * i + 1]};
    }
    return found;
}

// ---- ReporterSpec ----

CReporterSpecTbl::CReporterSpecTbl(CKXDatabase& database) : m_database(database) {
    // A newly created table returns at once and skips the upgrade below.
    if (!m_database.IsTableExists(kReporterSpec)) {
        m_database.ExecuteSqlCommand(LoadModuleString(IDS_CREATE_REPORTER_SPEC_TBL));
        return;
    }
    // The missing sixth-well column triggers the upgrade; the threshold column is added in the
    // same statement.
    if (!HasColumn(m_database, kReporterSpec, "expectedValForWellSix")) {
        // Tables from before the sixth well: five wells, and the threshold of that time.
        CString sql;
        sql.Format("Alter table %s add column %s double,%s double", kReporterSpec,
                   "expectedValForWellSix", "Thershold");
        m_database.ExecuteSqlCommand(sql);
        // -1 equals kNoSixthWell, so every older row reads back as blank plus five wells.
        sql.Format("update %s SET %s = %d", kReporterSpec, "expectedValForWellSix", -1);
        m_database.ExecuteSqlCommand(sql);
        // Every existing row gets a threshold of 23.0.
        sql.Format("update %s SET %s = %f", kReporterSpec, "Thershold", 23.0);
        m_database.ExecuteSqlCommand(sql);
    }
}

long CReporterSpecTbl::Add(const CReporterSpecData& data) {
    const std::vector<double>& expected = data.GetExpected();
    // The check runs before the table is opened; lists of five or eight values throw and nothing
    // is written.
    if (expected.size() != 6 && expected.size() != 7) {
        throw _com_error(E_INVALIDARG,
                         "A reporter specification holds six or seven expected values");
    }
    ReporterRow row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    rows.Open(kReporterSpec);
    for (; !rows.IsEndOfFile(); rows.MoveNext()) {
        if (row.Matches(data)) {
            return row.index;
        }
    }
    // The scan has reached the end, so the cursor is moved back for NextIndex, as in the optics
    // table.
    rows.MoveFirst();
    const long index = NextIndex(rows, row.index);
    row.index = index;
    // The fields are set after NextIndex, which overwrote them with the last row's values.
    row.slopeLow = data.GetValidSlopeRange().first;
    row.slopeHigh = data.GetValidSlopeRange().second;
    row.dynamicLow = data.GetValidDynamicRange().first;
    row.dynamicHigh = data.GetValidDynamicRange().second;
    row.linearity = data.GetLinearityMinCutoff();
    row.sensitivity = data.GetSensitivityMaxCutoff();
    row.thershold = data.GetThersholdMaxCutoff();
    row.accuracy = data.GetAccuracyPercentMinCutoff();
    // Set before the copy: six values fill expected[0] to expected[5] and leave -1 in the sixth
    // well, while seven overwrite it.
    row.expected[6] = kNoSixthWell;
    std::copy(expected.begin(), expected.end(), std::begin(row.expected));
    rows.AddNewRecord();
    return index;
}

bool CReporterSpecTbl::Read(long index, std::vector<double>& expected, Range& slope,
                            Range& dynamicRange, double& linearityMin, double& sensitivityMax,
                            double& thersholdMax, double& accuracyMin) const {
    ReporterRow row;
    const bool found = ReadRow(m_database, kReporterSpec, "ReporterIndex", index, row);
    // A miss gives an empty list rather than Expected() of the zeroed row, which would hold seven
    // zeros.
    expected = found ? row.Expected() : std::vector<double>();
    slope = {row.slopeLow, row.slopeHigh};
    dynamicRange = {row.dynamicLow, row.dynamicHigh};
    linearityMin = row.linearity;
    sensitivityMax = row.sensitivity;
    thersholdMax = row.thershold;
    accuracyMin = row.accuracy;
    return found;
}

// ---- ClassifySpec ----

CClassifySpecTbl::CClassifySpecTbl(CKXDatabase& database) : m_database(database) {
    // A new table returns at once and skips the upgrade below.
    if (!m_database.IsTableExists(kClassifySpec)) {
        m_database.ExecuteSqlCommand(LoadModuleString(IDS_CREATE_CLASSIFY_SPEC_TBL));
        return;
    }
    // The region columns are added in the same step, which runs only when the efficiency column is
    // missing.
    if (!HasColumn(m_database, kClassifySpec, "percentMinDDEfficiency")) {
        // Tables from before the DD efficiency and configurable regions: the regions of that
        // time, which the cut-off columns are still named after.
        CString sql;
        sql.Format("Alter table %s add column %s double", kClassifySpec, "percentMinDDEfficiency");
        m_database.ExecuteSqlCommand(sql);
        // Every existing row gets a DD efficiency minimum of 75.0.
        sql.Format("update %s SET %s = %f", kClassifySpec, "percentMinDDEfficiency", 75.0);
        m_database.ExecuteSqlCommand(sql);
        static const char* const columns[5] = {"BeadARegion", "BeadBRegion", "BeadCRegion",
                                               "BeadDRegion", "BeadERegion"};
        // The regions match the numbers in the cut-off column names, so each existing cut-off
        // keeps the region it was named for.
        static const char* const regions[5] = {"34", "38", "54", "73", "77"};
        for (int i = 0; i < 5; ++i) {
            m_database.ExecuteSqlCommand(
                Sql("Alter table %s add column %s string", kClassifySpec, columns[i]));
            sql.Format("update %s SET %s = %s", kClassifySpec, columns[i], regions[i]);
            m_database.ExecuteSqlCommand(sql);
        }
    }
}

long CClassifySpecTbl::Add(const CClassifySpecData& data) {
    ClassifyRow row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    rows.Open(kClassifySpec);
    // The first row matching all cut-offs, regions and the efficiency is reused.
    for (; !rows.IsEndOfFile(); rows.MoveNext()) {
        if (row.Matches(data)) {
            return row.index;
        }
    }
    // The cursor is moved back from the end of the scan so that NextIndex sees a non-empty table.
    rows.MoveFirst();
    const long index = NextIndex(rows, row.index);
    row.index = index;
    const double cutoffs[5] = {data.GetMinPercentCutoffBeadA(), data.GetMinPercentCutoffBeadB(),
                               data.GetMinPercentCutoffBeadC(), data.GetMinPercentCutoffBeadD(),
                               data.GetMinPercentCutoffBeadE()};
    const int regions[5] = {data.GetBeadARegion(), data.GetBeadBRegion(), data.GetBeadCRegion(),
                            data.GetBeadDRegion(), data.GetBeadERegion()};
    for (int i = 0; i < 5; ++i) {
        row.cutoffs[i] = cutoffs[i];
        // Regions are stored as decimal text, so 34 becomes "34".
        row.regions[i].Format("%d", regions[i]);
    }
    row.ddEfficiency = data.GetMinPercentDDEfficiency();
    rows.AddNewRecord();
    return index;
}

bool CClassifySpecTbl::Read(long index, std::map<int, double>& regionMinCutoffs,
                            double& minDDEfficiency) const {
    ClassifyRow row;
    const bool found = ReadRow(m_database, kClassifySpec, "ClassifyIndex", index, row);
    regionMinCutoffs.clear();
    if (found) {
        for (int i = 0; i < 5; ++i) {
            // The map is keyed by region, so beads sharing a region collapse. Regions 34, 34, 54,
            // 73 and 77 give four entries, with the second bead's cut-off for 34.
            regionMinCutoffs[ClassifyRow::RegionNumber(row.regions[i])] = row.cutoffs[i];
        }
    }
    // The efficiency is zero on a miss.
    minDDEfficiency = row.ddEfficiency;
    return found;
}

// ---- FluidicsSpec ----

CFluidicsSpecTbl::CFluidicsSpecTbl(CKXDatabase& database) : m_database(database) {
    CreateTableIfMissing(m_database, kFluidicsSpec, IDS_CREATE_FLUIDICS_SPEC_TBL);
}

long CFluidicsSpecTbl::Add(const CFluidicsSpecData& data) {
    FluidicsRow row;
    {
        // The scoped block closes this lookup before the table is opened again for writing.
        CKXTblDataSet match(m_database);
        row.Bind(match);
        // The database compares the carry-over as a bound parameter; any row it returns is reused.
        match.Open(
            Sql("select * from %s where %s=?", kFluidicsSpec, "carryoverMinPercentCutoffValue"),
            {data.GetCarryOverPercentVal()});
        if (!match.IsEndOfFile() && !match.IsBeforeFile()) {
            // The index comes from the first returned row, through the binding.
            return row.index;
        }
    }
    CKXTblDataSet rows(m_database);
    // The row is bound again because the earlier binding belonged to the closed lookup.
    row.Bind(rows);
    rows.Open(kFluidicsSpec);
    // A freshly opened dataset sits on its first row, so no MoveFirst is needed before NextIndex.
    const long index = NextIndex(rows, row.index);
    row.index = index;
    // The carry-over is set after NextIndex, which loaded the last row's value into it.
    row.carryOver = data.GetCarryOverPercentVal();
    rows.AddNewRecord();
    return index;
}

bool CFluidicsSpecTbl::Read(long index, double& carryOverPercent) const {
    FluidicsRow row;
    const bool found = ReadRow(m_database, kFluidicsSpec, "FluidicsIndex", index, row);
    // The carry-over is zero on a miss.
    carryOverPercent = row.carryOver;
    return found;
}
