// CControlNumbersHandler: the control-number store of the validation database. Keeps the
// control numbers that may be used on the instrument, carries over those of the older control
// kit table, and makes sure the default control number exists.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"
#include "stores/CKXControlNumberData.h"

class CNewControlKitTbl;
class CValidationResultsHandler;

class CControlNumbersHandler {
public:
    // Creates the table when missing, adds the old table's control numbers and the default
    // control number when they are missing. The specifications must be stored already. The
    // database must outlive the handler. Database errors throw _com_error.
    explicit CControlNumbersHandler(CKXDatabase& database);
    ~CControlNumbersHandler();
    CControlNumbersHandler(const CControlNumbersHandler&) = delete;
    CControlNumbersHandler& operator=(const CControlNumbersHandler&) = delete;

    // (table, key column) that the runs of the results store refer to.
    std::pair<CString, CString> GetTableNameAndKey() const;

    // A control number that exists already fails with _com_error. Recorded as control.add.
    void AddControlData(const CKXControlNumberData& data);
    // The same, recorded as action (control.add or control.import); a source that is not
    // empty (the file it came from) is recorded with it, and so are members, JSON object
    // members ("\"name\":value,...") that say more of where it came from.
    void AddControlData(const CKXControlNumberData& data, const char* action,
                        const std::string& source, const std::string& members = {});
    bool IsControlNumberExistsInDB(const CString& controlNumber) const;
    // False, out unchanged, when the control number is not stored.
    bool GetControlNumberData(const CString& controlNumber, CKXControlNumberData& out) const;
    // Newest first by the date they were added.
    void GetAllControlNumbers(std::vector<CString>& out) const;
    void GetAllControlNumbersData(std::vector<CKXControlNumberData>& out) const;
    // The same without the carried-over control numbers of specification "Spec 3.0".
    void GetAllNewControlNumbersData(std::vector<CKXControlNumberData>& out) const;
    // Writes the state of each element; nothing else.
    void ChangeControlNumberStates(const std::vector<CKXControlNumberData>& data);
    void ChangeControlExpirationDate(const CString& controlNumber, const COleDateTime& date);

    // Renames a control number together with its runs. False, nothing changed, when
    // newNumber exists or oldNumber does not.
    bool UpdateControlData(const CString& oldNumber, const CString& newNumber,
                           CValidationResultsHandler& results);
    // The control number last used on the instrument with that serial number, when it is
    // still active; otherwise empty.
    void GetLastActiveControlKitIDUsedOnThisMachine(CString& out, const CString& serialNumber,
                                                    const CValidationResultsHandler& results) const;

private:
    void CarryOverOldControlNumbers();
    void AddDefaultControlNumber();

    CKXDatabase& m_database;
    std::unique_ptr<CNewControlKitTbl> m_table;
};
