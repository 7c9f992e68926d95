// ValidationResults: creation, the upgrade of older layouts, and runs written and read back.
#include "stores/CValidationResults.h"

#include "platform/database/KXTblDataSet.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/utility/CKaxUtility.h"
#include "stores/AuditTrail.h"

namespace {

// Column names of ValidationResults. The SQL below and RunRow's bindings both use them, so a
// renamed column has to change only here.
constexpr char kRP1PMTType[] = "RP1PMTType";
constexpr char kControlNumber[] = "ControlNumber";
constexpr char kDateTime[] = "Date_Time";
constexpr char kSpecification[] = "Specification";
constexpr char kControlExpirationDate[] = "Control_Expiration_Date";
constexpr char kSoftwareVersion[] = "Software_Version";
constexpr char kAccessLevel[] = "AccessLevel";
constexpr char kCFRStatus[] = "CFRStatus";
constexpr char kExpirationDateValid[] = "ExpirationDateValid";
constexpr char kDisplayControlNumber[] = "DisplayControlNumber";
constexpr char kDateStoredInGMT[] = "DateStoredInGMT";
constexpr char kOperatorName[] = "OperatorName";
constexpr char kSerialNumber[] = "SerialNumber";
constexpr char kType[] = "Type";

// What runs written before the RP1 target type, the specification and the access level were
// stored are taken to have used.
constexpr long kUpgradedRP1TargetType = 1;
// These values are written into every row that already exists when Upgrade adds the Specification
// and AccessLevel columns.
constexpr char kUpgradedSpecification[] = "Spec 3.0";
constexpr char kUpgradedAccessLevel[] = "Unrestricted";

// One run's row in bound variables.
struct RunRow {
    // The fields of a run's row. After Open or MoveNext the data set holds the current row in
    // them. AddNewRecord and UpdateCurrentRecord write them back, so they must be set before those
    // calls.
    COleDateTime dateTime;
    CString operatorName;
    CString serialNumber;
    CString controlNumber;
    CString specification;
    COleDateTime controlExpirationDate;
    CString accessLevel;
    long cfrStatus = 0;
    CString softwareVersion;
    long type = 0;
    long rp1PMTType = 0;
    long expirationDateValid = 0;
    CString displayControlNumber;
    long dateStoredInGMT = 0;

    // Binds each of the 14 fields to its column by reference, so the RunRow must outlive every
    // read or write of the data set it was bound to.
    void Bind(CKXTblDataSet& rows) {
        rows.ResetData();
        rows.BindDateTime(kDateTime, dateTime);
        rows.BindStringData(kOperatorName, operatorName);
        rows.BindStringData(kSerialNumber, serialNumber);
        rows.BindStringData(kControlNumber, controlNumber);
        rows.BindStringData(kSpecification, specification);
        rows.BindDateTime(kControlExpirationDate, controlExpirationDate);
        rows.BindStringData(kAccessLevel, accessLevel);
        rows.BindLongData(kCFRStatus, cfrStatus);
        rows.BindStringData(kSoftwareVersion, softwareVersion);
        rows.BindLongData(kType, type);
        rows.BindLongData(kRP1PMTType, rp1PMTType);
        rows.BindLongData(kExpirationDateValid, expirationDateValid);
        rows.BindStringData(kDisplayControlNumber, displayControlNumber);
        rows.BindLongData(kDateStoredInGMT, dateStoredInGMT);
    }

    // Flags are stored as 1 or 0. Without input info, the RP1 type is 0 and the display control
    // number has empty parentheses: control number K1 with target string "High" gives "K1 (High)",
    // and with no info it gives "K1 ()".
    void From(const CValidationInput& input) {
        const CKXValidationInputInfo* info = input.GetInputInfo();
        dateTime = input.GetValidationDateTime();
        operatorName = input.GetUserName();
        serialNumber = input.GetSerialNumber();
        controlNumber = input.GetControlNumber();
        specification = input.GetSpecification();
        controlExpirationDate = input.GetControlExpirationDate();
        accessLevel = input.GetAccessLevel();
        cfrStatus = input.IsCFREnabled() ? 1 : 0;
        softwareVersion = input.GetSoftwareVersion();
        type = input.GetValidationType();
        rp1PMTType = info ? info->GetPrevRP1TargetType() : 0;
        expirationDateValid = input.IsExpirationDateValid() ? 1 : 0;
        displayControlNumber.Format("%s (%s)", input.GetControlNumber().GetString(),
                                    info ? info->GetPrevRP1TargetTypeString().GetString() : "");
        dateStoredInGMT = input.IsDateStoredInGMT() ? 1 : 0;
    }

    // The inverse of From, except that DisplayControlNumber is not read back. CFRStatus counts as
    // true for any nonzero value, but ExpirationDateValid and DateStoredInGMT count as true only
    // when they are exactly 1.
    std::unique_ptr<CValidationInput> ToInput() const {
        // The CAL2 date of the instrument is not stored.
        const CKXValidationInputInfo info(
            operatorName, accessLevel, cfrStatus != 0, serialNumber, softwareVersion,
            static_cast<CKXValidationInputInfo::enumRP1TargetType>(rp1PMTType), nullptr);
        return std::make_unique<CValidationInput>(type, info, dateTime, controlNumber,
                                                  specification, controlExpirationDate,
                                                  expirationDateValid == 1, dateStoredInGMT == 1);
    }
};

// Fills up to five %s in format with the names given; unused arguments default to empty text. Row
// values are passed separately as ? parameters, never pasted into the text.
CString Sql(const char* format, const char* a = "", const char* b = "", const char* c = "",
            const char* d = "", const char* e = "") {
    CString sql;
    sql.Format(format, a, b, c, d, e);
    return sql;
}

// The statement has no where clause, so it sets the column on every row of the table; Upgrade uses
// it to give old runs one value.
CString SetLong(const char* column, long value) {
    CString sql;
    sql.Format("update %s SET %s = %ld", CValidationResults::GetTableName(), column, value);
    return sql;
}

// Opens the row of the run with that date-time, the table's key: at most one row matches.
bool OpenRun(CKXTblDataSet& rows, const COleDateTime& dateTime) {
    // The date-time is bound as a parameter. The result says whether the cursor sits on a row,
    // which also means the bound fields now hold that row.
    rows.Open(Sql("select * from %s where %s = ?", CValidationResults::GetTableName(), kDateTime),
              {dateTime});
    return !rows.IsEndOfFile() && !rows.IsBeforeFile();
}

}  // namespace

CValidationResults::CValidationResults(CKXDatabase& database, const CString& controlKitTable,
                                       const CString& controlKitKey)
    : m_database(database), m_controlKitTable(controlKitTable), m_controlKitKey(controlKitKey) {
    // Every construction checks the schema, so each new object costs at least one query against
    // the database.
    CreateOrUpgrade();
}

void CValidationResults::CreateOrUpgrade() {
    // A missing table is created in the current layout from the resource statement, which leaves
    // nothing to upgrade.
    if (!m_database.IsTableExists(GetTableName())) {
        m_database.ExecuteSqlCommand(LoadModuleString(IDS_CREATE_VALIDATION_RESULTS_TBL));
        return;
    }
    CKXTblDataSet rows(m_database);
    rows.Open(Sql("select * from %s where 0", GetTableName()));  // the columns, not the rows
    // RP1PMTType is the first column Upgrade adds; a table without it goes through the whole of
    // Upgrade.
    const bool current = rows.IsColumnExists(kRP1PMTType);
    rows.Close();
    if (!current) {
        Upgrade();
    }
}

// Brings a table of an older layout to the current one. Old runs carry the values their
// version implied; the references move from the old control kit table to the current one.
void CValidationResults::Upgrade() {
    const char* table = GetTableName();
    m_database.ExecuteSqlCommand(Sql("Alter table %s add column %s long", table, kRP1PMTType));
    // Every older run is given the RP1 target type kUpgradedRP1TargetType.
    m_database.ExecuteSqlCommand(SetLong(kRP1PMTType, kUpgradedRP1TargetType));

    // Constraint vr1 is replaced by vr2, which points ControlNumber at the control kit table and
    // key given to the constructor.
    m_database.ExecuteSqlCommand(Sql("Alter table %s drop constraint vr1", table));
    m_database.ExecuteSqlCommand(
        Sql("Alter table %s add constraint vr2 FOREIGN KEY (%s) REFERENCES %s(%s)", table,
            kControlNumber, m_controlKitTable, m_controlKitKey));

    // Three columns are added in one statement. Specification and AccessLevel are then filled on
    // every row; Software_Version gets no value here.
    m_database.ExecuteSqlCommand(Sql("Alter table %s add column %s string,%s string,%s string",
                                     table, kSpecification, kSoftwareVersion, kAccessLevel));
    m_database.ExecuteSqlCommand(
        Sql("update %s SET %s = '%s'", table, kSpecification, kUpgradedSpecification));
    m_database.ExecuteSqlCommand(
        Sql("update %s SET %s = '%s'", table, kAccessLevel, kUpgradedAccessLevel));

    // Older runs are recorded with CFR off.
    m_database.ExecuteSqlCommand(Sql("Alter table %s add column %s long", table, kCFRStatus));
    m_database.ExecuteSqlCommand(SetLong(kCFRStatus, 0));

    // These four columns are filled row by row in the loop below, not by one update.
    m_database.ExecuteSqlCommand(
        Sql("Alter table %s add column %s DateTime,%s long,%s string,%s long", table,
            kControlExpirationDate, kExpirationDateValid, kDisplayControlNumber, kDateStoredInGMT));

    // Only the five columns the loop reads or writes are bound; ControlNumber is read so that its
    // value can be copied into DisplayControlNumber.
    long expirationDateValid = 0;
    CString displayControlNumber;
    CString controlNumber;
    COleDateTime controlExpirationDate;
    long dateStoredInGMT = 0;
    CKXTblDataSet rows(m_database);
    rows.BindLongData(kExpirationDateValid, expirationDateValid);
    rows.BindStringData(kDisplayControlNumber, displayControlNumber);
    rows.BindStringData(kControlNumber, controlNumber);
    rows.BindDateTime(kControlExpirationDate, controlExpirationDate);
    rows.BindLongData(kDateStoredInGMT, dateStoredInGMT);
    rows.Open(table);
    while (!rows.IsEndOfFile() && !rows.IsBeforeFile()) {
        // The data set has just read the row into the bound variables; these assignments overwrite
        // them before UpdateCurrentRecord writes them back. DisplayControlNumber gets the plain
        // number, without the "(type)" suffix.
        controlExpirationDate = CKaxUtility::GetDefaultDateTime();
        dateStoredInGMT = 0;
        expirationDateValid = 0;
        displayControlNumber = controlNumber;
        rows.UpdateCurrentRecord();
        rows.MoveNext();
    }
    rows.Close();
}

bool CValidationResults::Exists(const COleDateTime& dateTime) const {
    CKXTblDataSet rows(m_database);
    RunRow row;
    // The fields are bound although only the cursor position is used.
    row.Bind(rows);
    return OpenRun(rows, dateTime);
}

bool CValidationResults::Add(const CValidationInput& input) {
    CKXTransaction add(m_database);
    CKXTblDataSet rows(m_database);
    RunRow row;
    row.Bind(rows);
    // From runs after Open so that the values the new record takes are the input's and not
    // whatever Open left in the fields.
    rows.Open(Sql("select * from %s where 0", GetTableName()));  // the columns, not the rows
    row.From(input);
    const bool added = rows.AddNewRecord();
    rows.Close();
    // The audit entry is written only for a row that was added, and only when the audit table
    // exists. It shares the transaction with the row.
    if (added && kxv::audit::HasTable(m_database)) {
        kxv::audit::AppendRunStore(m_database, input.GetValidationDateTime());
    }
    add.Commit();
    return added;
}

namespace {

// A stored date-time counts in days, so half a second is 0.5 / 86400, about 5.787e-6 days.
constexpr double kHalfSecond = 0.5 / 86400.0;  // in days, the unit of a stored date-time

// Rebuilds the time from its calendar fields down to the second, so the result lies on a whole
// second with no fraction.
COleDateTime WholeSecond(double value) {
    const COleDateTime time(value);
    return COleDateTime(time.GetYear(), time.GetMonth(), time.GetDay(), time.GetHour(),
                        time.GetMinute(), time.GetSecond());
}

// The stored date-time of a run whose time rounds to the second `key`.
bool FindInSecond(CKXDatabase& database, const COleDateTime& key, COleDateTime& stored) {
    // Searches the window from key minus half a second up to, but not including, key plus half a
    // second. For key 10:00:05 this takes 10:00:04.6 but not 10:00:05.5. Rows come oldest first,
    // so the earliest stored time in the window is returned.
    CKXTblDataSet rows(database);
    RunRow row;
    row.Bind(rows);
    rows.Open(Sql("select * from %s where %s >= ? and %s < ? order by %s ASC",
                  CValidationResults::GetTableName(), kDateTime, kDateTime, kDateTime),
              {COleDateTime(key.m_dt - kHalfSecond), COleDateTime(key.m_dt + kHalfSecond)});
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return false;
    }
    stored = row.dateTime;
    return true;
}

}  // namespace

COleDateTime CValidationResults::AddAtFreeKey(const CValidationInput& input,
                                              const COleDateTime& earliest) {
    // The write lock is taken first, so the search and the row are one step for every other
    // connection.
    CKXTransaction transaction(m_database);
    // Each taken second moves the key on by one (2 × kHalfSecond), and WholeSecond puts it back on
    // the second. With runs at 10:00:05 and 10:00:06 and earliest at 10:00:05, the key becomes
    // 10:00:07.
    COleDateTime key = WholeSecond(earliest.m_dt);
    COleDateTime taken;
    while (FindInSecond(m_database, key, taken)) {
        key = WholeSecond(key.m_dt + 2 * kHalfSecond);
    }
    // The caller's input is left unchanged; the copy carries the chosen key. Add's result is not
    // checked, and the key is returned either way.
    CValidationInput run(input);
    run.SetValidationStart(key, true);
    Add(run);
    transaction.Commit();
    return key;
}

bool CValidationResults::FindKey(const COleDateTime& key, COleDateTime& stored) const {
    return FindInSecond(m_database, key, stored);
}

bool CValidationResults::FindLatest(COleDateTime& stored) const {
    CKXTblDataSet rows(m_database);
    RunRow row;
    row.Bind(rows);
    // Newest first: the first row, if there is one, is the latest run.
    rows.Open(Sql("select * from %s order by %s DESC", GetTableName(), kDateTime));
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return false;
    }
    stored = row.dateTime;
    return true;
}

bool CValidationResults::Find(const COleDateTime& dateTime, bool /*newestFirst*/,
                              std::unique_ptr<CValidationInput>& input) const {
    CKXTblDataSet rows(m_database);
    RunRow row;
    row.Bind(rows);
    // The row is found by its exact date-time alone.
    if (!OpenRun(rows, dateTime)) {
        return false;
    }
    input = row.ToInput();
    return true;
}

void CValidationResults::FindAll(
    std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& inputs) const {
    CKXTblDataSet rows(m_database);
    RunRow row;
    row.Bind(rows);
    // Results are appended to inputs; entries already in the vector are kept.
    rows.Open(Sql("select * from %s order by %s ASC", GetTableName(), kDateTime));
    for (; !rows.IsEndOfFile() && !rows.IsBeforeFile(); rows.MoveNext()) {
        inputs.emplace_back(row.dateTime, row.ToInput());
    }
}

void CValidationResults::FindPage(
    const kxv::store::RunFilter& filter, const COleDateTime& after, long limit,
    std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& inputs) const {
    KXSqlParameters parameters;
    // The alias v is passed to the filter so its conditions can name the same table.
    std::string sql = std::string("select * from ") + GetTableName() + " v where 1";
    // after is exclusive. To get the next page, pass the date-time of the last entry of this page.
    if (after.GetStatus() != COleDateTime::null) {
        sql += " and v.Date_Time > ?";
        parameters.emplace_back(after);
    }
    // Parameters must follow the order of the placeholders. The after value comes first, then any
    // the filter adds through Conditions, and the limit comes last, matching its ? at the end.
    sql += filter.Conditions("v", parameters) + " order by v.Date_Time ASC limit ?";
    parameters.emplace_back(limit);
    CKXTblDataSet rows(m_database);
    RunRow row;
    row.Bind(rows);
    rows.Open(CString(sql), parameters);
    for (; !rows.IsEndOfFile() && !rows.IsBeforeFile(); rows.MoveNext()) {
        inputs.emplace_back(row.dateTime, row.ToInput());
    }
}

void CValidationResults::RenameControlNumber(const CString& oldNumber, const CString& newNumber) {
    // Both numbers are bound as parameters; runs of any other control number are left untouched.
    m_database.ExecuteSqlCommand(
        Sql("update %s SET %s = ? where %s = ?", GetTableName(), kControlNumber, kControlNumber),
        {newNumber, oldNumber});
}

CString CValidationResults::GetLastControlNumberUsed(const CString& serialNumber) const {
    CKXTblDataSet rows(m_database);
    RunRow row;
    row.Bind(rows);
    // Rows come newest first, so the first row belongs to the latest run on that serial number.
    rows.Open(Sql("select * from %s where %s = ? order by %s DESC", GetTableName(), kSerialNumber,
                  kDateTime),
              {serialNumber});
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return CString();
    }
    return row.controlNumber;
}
