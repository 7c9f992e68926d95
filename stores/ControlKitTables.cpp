// Rows of NewControlKitTbl and ControlKitTbl, bound column by column.
#include "stores/ControlKitTables.h"

#include "platform/database/KXTblDataSet.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"

namespace {

// Column names of NewControlKitTbl; its key column comes from CNewControlKitTbl::GetKeyColumn.
constexpr char kSpecification[] = "Specification";
constexpr char kAddDateTime[] = "AddDateTime";
constexpr char kExpirationDate[] = "Expiration_Date";
constexpr char kState[] = "State";

// One row of NewControlKitTbl in bound variables.
struct NewControlKitRow {
    CString controlNumber;
    CString specification;
    COleDateTime addDateTime;
    COleDateTime expirationDate;
    long state = 0;

    // Binds the five fields by reference, so the row must outlive the data set's reads and writes.
    void Bind(CKXTblDataSet& rows) {
        rows.ResetData();
        rows.BindStringData(CNewControlKitTbl::GetKeyColumn(), controlNumber);
        rows.BindStringData(kSpecification, specification);
        rows.BindDateTime(kAddDateTime, addDateTime);
        rows.BindDateTime(kExpirationDate, expirationDate);
        rows.BindLongData(kState, state);
    }

    void From(const CKXControlNumberData& data) {
        controlNumber = data.GetControlNumber();
        specification = data.GetSpecification();
        addDateTime = data.GetControlNumberAddDateTime();
        expirationDate = data.GetExpirationDateTime();
        state = data.GetState();
    }

    CKXControlNumberData ToData() const {
        // The constructor takes the expiration date before the add date, the reverse of the field
        // order.
        return CKXControlNumberData(
            controlNumber, specification, expirationDate, addDateTime,
            static_cast<CKXControlNumberData::eStateOfControlNumber>(state));
    }
};

bool HasRow(const CKXTblDataSet& rows) {
    return !rows.IsEndOfFile() && !rows.IsBeforeFile();
}

// "select * from NewControlKitTbl where ControlNumber=?"
CString SelectByKey(const char* columns) {
    // For example, SelectByKey("*") gives "select * from <table> where <key>=?", and the caller
    // binds the control number to the ?.
    CString sql;
    sql.Format("select %s from %s where %s=?", columns, CNewControlKitTbl::GetTableName(),
               CNewControlKitTbl::GetKeyColumn());
    return sql;
}

}  // namespace

CNewControlKitTbl::CNewControlKitTbl(CKXDatabase& database) : m_database(database) {
    if (!m_database.IsTableExists(GetTableName())) {
        CString create;
        // The resource statement is a format string that takes the table name.
        create.Format(LoadModuleString(IDS_CREATE_NEW_CONTROL_KIT_TBL).GetString(), GetTableName());
        m_database.ExecuteSqlCommand(create);
    }
}

void CNewControlKitTbl::Add(const CKXControlNumberData& data) {
    CKXTblDataSet rows(m_database);
    NewControlKitRow row;
    row.Bind(rows);
    rows.Open(GetTableName());
    row.From(data);  // after Open, which reads the first row into the variables
    // The result of AddNewRecord is not checked.
    rows.AddNewRecord();
    rows.Close();
}

bool CNewControlKitTbl::Exists(const CString& controlNumber) const {
    CKXTblDataSet rows(m_database);
    // Only the key column is fetched, because only whether a row exists matters.
    rows.Open(SelectByKey(GetKeyColumn()), {controlNumber});
    return HasRow(rows);
}

bool CNewControlKitTbl::Find(const CString& controlNumber, CKXControlNumberData& data) const {
    CKXTblDataSet rows(m_database);
    NewControlKitRow row;
    row.Bind(rows);
    rows.Open(SelectByKey("*"), {controlNumber});
    if (!HasRow(rows)) {
        return false;
    }
    data = row.ToData();
    return true;
}

std::vector<CKXControlNumberData> CNewControlKitTbl::GetAll() const {
    CString sql;
    // Newest added first.
    sql.Format("select * from %s order by %s DESC", GetTableName(), kAddDateTime);
    CKXTblDataSet rows(m_database);
    NewControlKitRow row;
    row.Bind(rows);
    rows.Open(sql);
    std::vector<CKXControlNumberData> all;
    while (!rows.IsEndOfFile()) {
        if (rows.IsBeforeFile()) {
            break;
        }
        all.push_back(row.ToData());
        rows.MoveNext();
    }
    return all;
}

void CNewControlKitTbl::SetState(const CString& controlNumber, long state) {
    CString sql;
    sql.Format("update %s SET %s = ? where %s=?", GetTableName(), kState, GetKeyColumn());
    // The parameters follow the placeholders: state first, then the control number.
    m_database.ExecuteSqlCommand(sql, {state, controlNumber});
}

void CNewControlKitTbl::SetExpirationDate(const CString& controlNumber, const COleDateTime& date) {
    // The query names only the key; the data set still writes every bound column of the row.
    CKXTblDataSet rows(m_database);
    NewControlKitRow row;
    row.Bind(rows);
    rows.Open(SelectByKey(GetKeyColumn()), {controlNumber});
    if (HasRow(rows)) {
        // Only the expiration date is changed; the other bound fields still hold the values just
        // read, so writing them back leaves them as they were.
        row.expirationDate = date;
        rows.UpdateCurrentRecord();
    }
    rows.Close();
}

bool CNewControlKitTbl::CopyRow(const CString& from, const CString& to) {
    CKXTblDataSet rows(m_database);
    NewControlKitRow row;
    row.Bind(rows);
    // The source row is read into the fields and only the key is replaced, so the new row copies
    // every other column of from. The result is false when from does not exist.
    rows.Open(SelectByKey("*"), {from});
    if (!HasRow(rows)) {
        return false;
    }
    row.controlNumber = to;
    const bool added = rows.AddNewRecord();
    rows.Close();
    return added;
}

void CNewControlKitTbl::Delete(const CString& controlNumber) {
    CString sql;
    sql.Format("Delete * from %s where %s = ?", GetTableName(), GetKeyColumn());
    m_database.ExecuteSqlCommand(sql, {controlNumber});
}

std::vector<CControlKitTbl::Row> CControlKitTbl::GetAll() const {
    CKXTblDataSet rows(m_database);
    Row row;
    // Only two columns are bound, so the other members of each Row keep their initial values. Rows
    // come in the order the table yields them, and each push copies the current field values.
    rows.BindStringData("ControlNumber", row.controlNumber);
    rows.BindDateTime(kAddDateTime, row.addDateTime);
    rows.Open(GetTableName());
    std::vector<Row> all;
    while (HasRow(rows)) {
        all.push_back(row);
        rows.MoveNext();
    }
    return all;
}
