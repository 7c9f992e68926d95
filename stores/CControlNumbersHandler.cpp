// The control-number store: set-up at every construction, queries, state and expiration
// changes, renaming with the runs that use a control number.
#include "stores/CControlNumbersHandler.h"

#include "platform/utility/CKaxUtility.h"
#include "stores/CValidationResultsHandler.h"
#include "stores/ControlKitTables.h"

namespace {

// Control numbers carried over from the older table refer to this specification.
constexpr char kOldControlNumbersSpecification[] = "Spec 3.0";

// The control number every validation database offers from the start.
constexpr char kDefaultControlNumber[] = "9999991";
constexpr char kDefaultSpecification[] = "RevE";

}  // namespace

CControlNumbersHandler::CControlNumbersHandler(CKXDatabase& database)
    : m_database(database), m_table(std::make_unique<CNewControlKitTbl>(database)) {
    if (m_database.IsReadOnly()) {
        return;  // a reader leaves the file as it is
    }
    CarryOverOldControlNumbers();
    AddDefaultControlNumber();
}

CControlNumbersHandler::~CControlNumbersHandler() = default;

void CControlNumbersHandler::CarryOverOldControlNumbers() {
    const CControlKitTbl oldTable(m_database);
    if (!oldTable.IsTableExists()) {
        return;
    }
    for (const CControlKitTbl::Row& row : oldTable.GetAll()) {
        if (!m_table->Exists(row.controlNumber)) {
            m_table->Add(CKXControlNumberData(row.controlNumber, kOldControlNumbersSpecification,
                                              CKaxUtility::GetDefaultDateTime(), row.addDateTime,
                                              CKXControlNumberData::eStateInactive));
        }
    }
}

void CControlNumbersHandler::AddDefaultControlNumber() {
    if (!m_table->Exists(kDefaultControlNumber)) {
        m_table->Add(CKXControlNumberData(
            kDefaultControlNumber, kDefaultSpecification, COleDateTime(2008, 10, 15, 0, 0, 0),
            COleDateTime::GetCurrentTime(), CKXControlNumberData::eStateActive));
    }
}

std::pair<CString, CString> CControlNumbersHandler::GetTableNameAndKey() const {
    return {CNewControlKitTbl::GetTableName(), CNewControlKitTbl::GetKeyColumn()};
}

void CControlNumbersHandler::AddControlData(const CKXControlNumberData& data) {
    m_table->Add(data);
}

bool CControlNumbersHandler::IsControlNumberExistsInDB(const CString& controlNumber) const {
    return m_table->Exists(controlNumber);
}

bool CControlNumbersHandler::GetControlNumberData(const CString& controlNumber,
                                                  CKXControlNumberData& out) const {
    return m_table->Find(controlNumber, out);
}

void CControlNumbersHandler::GetAllControlNumbers(std::vector<CString>& out) const {
    out.clear();
    for (const CKXControlNumberData& data : m_table->GetAll()) {
        out.push_back(data.GetControlNumber());
    }
}

void CControlNumbersHandler::GetAllControlNumbersData(
    std::vector<CKXControlNumberData>& out) const {
    out = m_table->GetAll();
}

void CControlNumbersHandler::GetAllNewControlNumbersData(
    std::vector<CKXControlNumberData>& out) const {
    out.clear();
    for (const CKXControlNumberData& data : m_table->GetAll()) {
        if (data.GetSpecification() != kOldControlNumbersSpecification) {
            out.push_back(data);
        }
    }
}

void CControlNumbersHandler::ChangeControlNumberStates(
    const std::vector<CKXControlNumberData>& data) {
    for (const CKXControlNumberData& element : data) {
        m_table->SetState(element.GetControlNumber(), element.GetState());
    }
}

void CControlNumbersHandler::ChangeControlExpirationDate(const CString& controlNumber,
                                                         const COleDateTime& date) {
    m_table->SetExpirationDate(controlNumber, date);
}

// The copy under the new number comes first and the old row goes last, so that the runs'
// references always find a row; the three steps are one transaction, so the number is
// always either the old one or the new one.
bool CControlNumbersHandler::UpdateControlData(const CString& oldNumber, const CString& newNumber,
                                               CValidationResultsHandler& results) {
    CKXTransaction rename(m_database);
    if (m_table->Exists(newNumber)) {
        return false;
    }
    if (!m_table->CopyRow(oldNumber, newNumber)) {
        return false;
    }
    results.UpdateControlNumber(oldNumber, newNumber);
    m_table->Delete(oldNumber);
    rename.Commit();
    return true;
}

void CControlNumbersHandler::GetLastActiveControlKitIDUsedOnThisMachine(
    CString& out, const CString& serialNumber, const CValidationResultsHandler& results) const {
    out = results.GetLastControlNumberUsed(serialNumber);
    if (out.IsEmpty()) {
        return;
    }
    CKXControlNumberData data;
    if (!m_table->Find(out, data) || data.GetState() != CKXControlNumberData::eStateActive) {
        out.Empty();
    }
}
