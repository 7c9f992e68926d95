// CVKUControlNumberTbl: the ControlNumber table of a control kit database, one row per
// control number. Every value reaches the database as a bound parameter.
#pragma once

#include <vector>

#include "kitutility/CVKUControlNumberData.h"
#include "platform/database/KXDatabase.h"

class CVKUControlNumberTbl {
public:
    // What Replace did.
    enum class eReplaceResult { eFailed = 0, eDone = 1, eChangedOrMissing = 2 };

    explicit CVKUControlNumberTbl(CKXDatabase& database);

    bool Find(const CString& controlNumber, CVKUControlNumberData& record) const;
    // Newest control number date first.
    void GetAll(std::vector<CVKUControlNumberData>& records) const;
    // Rows of that status, in table order; appended to records.
    void GetByStatus(long status, std::vector<CVKUControlNumberData>& records) const;
    bool IsAnyWithStatus(long status) const;
    bool Exists(const CString& controlNumber) const;

    // Appends the record as a new row. Returns true; failures throw.
    bool Add(const CVKUControlNumberData& record);
    // Writes changed over the row of stored's control number, provided that row still equals
    // stored.
    eReplaceResult Replace(const CVKUControlNumberData& stored,
                           const CVKUControlNumberData& changed);
    void Delete(const CString& controlNumber);

    const CString& GetTableName() const { return m_tableName; }
    const CString& GetKeyColumn() const { return m_keyColumn; }

private:
    CKXDatabase& m_database;
    const CString m_tableName = "ControlNumber";
    const CString m_keyColumn = "Control_Number";
    const CString m_statusColumn = "Status";
};
