// Rows of the ControlNumber table and the queries of the kit utility on them.
#include "kitutility/CVKUControlNumberTbl.h"

#include "platform/database/KXDatabaseUtilities.h"
#include "platform/database/KXTblDataSet.h"

namespace {

// One bound variable per column.
struct Row {
    // Bind ties each member to a column by reference, so these members are where the data set puts
    // each row it reads and where it takes values from when it adds or updates a row; each user
    // declares the Row before the data set, so the Row outlives it.
    CString controlNumber, specification, author, approvedBy, comments;
    COleDateTime expiration, date;
    long status = CVKUControlNumberData::eDraft;

    // Clears earlier bindings and then binds all eight columns. It runs before Open, so the first
    // row that Open reads lands in these members.
    void Bind(CKXTblDataSet& rows) {
        rows.ResetData();
        rows.BindStringData("Control_Number", controlNumber);
        rows.BindStringData("Specification_Name", specification);
        rows.BindStringData("Author", author);
        rows.BindStringData("ApprovedBy", approvedBy);
        rows.BindStringData("Comments", comments);
        rows.BindDateTime("Expiration_Date", expiration);
        rows.BindDateTime("Date_Time", date);
        rows.BindLongData("Status", status);
    }

    // The long status is cast back to the enum without a range check, so a stored value other than
    // draft or final passes through unchanged.
    CVKUControlNumberData ToRecord() const {
        return CVKUControlNumberData(controlNumber, specification, author, approvedBy, comments,
                                     expiration, date,
                                     static_cast<CVKUControlNumberData::enumStatus>(status));
    }

    void FromRecord(const CVKUControlNumberData& record) {
        controlNumber = record.GetControlNumber();
        specification = record.GetSpecification();
        author = record.GetAuthorName();
        approvedBy = record.GetApprovedByName();
        comments = record.GetComments();
        expiration = record.GetExpirationDate();
        date = record.GetControlNumberDate();
        status = record.GetControlNumberStatus();
    }
};

// A row is current only when the cursor is neither past the end nor before the start, so an empty
// result gives ReadAll no rows and makes Replace report the row as missing.
bool HasRow(const CKXTblDataSet& rows) {
    return !rows.IsEndOfFile() && !rows.IsBeforeFile();
}

// Appends to records without clearing them. Each row is copied out through ToRecord before
// MoveNext overwrites the bound members with the next row.
void ReadAll(CKXDatabase& database, const CString& sql, const KXSqlParameters& parameters,
             std::vector<CVKUControlNumberData>& records) {
    Row row;
    CKXTblDataSet rows(database);
    row.Bind(rows);
    rows.Open(sql, parameters);
    while (HasRow(rows)) {
        records.push_back(row.ToRecord());
        rows.MoveNext();
    }
}

}  // namespace

CVKUControlNumberTbl::CVKUControlNumberTbl(CKXDatabase& database) : m_database(database) {}

// The key column is matched through a bound parameter, and only the first match is used. When
// nothing is found the method returns false and leaves record untouched.
bool CVKUControlNumberTbl::Find(const CString& controlNumber, CVKUControlNumberData& record) const {
    std::vector<CVKUControlNumberData> found;
    ReadAll(m_database, "select * from " + m_tableName + " where " + m_keyColumn + "=?",
            {controlNumber}, found);
    if (found.empty()) {
        return false;
    }
    record = found.front();
    return true;
}

void CVKUControlNumberTbl::GetAll(std::vector<CVKUControlNumberData>& records) const {
    // Sorted by Date_Time descending, so a row dated later comes before one dated earlier. The
    // rows are appended like every ReadAll result.
    ReadAll(m_database, "select * from " + m_tableName + " order by Date_Time DESC", {}, records);
}

void CVKUControlNumberTbl::GetByStatus(long status,
                                       std::vector<CVKUControlNumberData>& records) const {
    ReadAll(m_database, "select * from " + m_tableName + " where " + m_statusColumn + "=?",
            {status}, records);
}

// Reads every matching row only to test whether there is at least one.
bool CVKUControlNumberTbl::IsAnyWithStatus(long status) const {
    std::vector<CVKUControlNumberData> records;
    GetByStatus(status, records);
    return !records.empty();
}

bool CVKUControlNumberTbl::Exists(const CString& controlNumber) const {
    return KXDatabaseUtilities::IsStringValueExistsInTbl(m_database, m_tableName, m_keyColumn,
                                                         controlNumber);
}

// Returns whatever AddNewRecord returns.
bool CVKUControlNumberTbl::Add(const CVKUControlNumberData& record) {
    Row row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    rows.Open(m_tableName);
    row.FromRecord(record);  // after Open, which reads the first row into the variables
    return rows.AddNewRecord();
}

// The row is re-read by the key of stored and compared with stored through operator==. Only when
// they are equal are the bound members overwritten with changed and the current row updated; a
// missing row or any differing field gives eChangedOrMissing with nothing written.
CVKUControlNumberTbl::eReplaceResult CVKUControlNumberTbl::Replace(
    const CVKUControlNumberData& stored, const CVKUControlNumberData& changed) {
    Row row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    rows.Open("select * from " + m_tableName + " where " + m_keyColumn + "=?",
              {stored.GetControlNumber()});
    if (!HasRow(rows) || !(row.ToRecord() == stored)) {
        return eReplaceResult::eChangedOrMissing;
    }
    row.FromRecord(changed);
    return rows.UpdateCurrentRecord() ? eReplaceResult::eDone : eReplaceResult::eFailed;
}

// Removes every row with this key. A key that has no row is not treated as an error.
void CVKUControlNumberTbl::Delete(const CString& controlNumber) {
    m_database.ExecuteSqlCommand("Delete from " + m_tableName + " where " + m_keyColumn + "=?",
                                 {controlNumber});
}
