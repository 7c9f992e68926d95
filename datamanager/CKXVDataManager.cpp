// CKXVDataManager: opening and setting up a validation database, and the stores' operations.
#include "datamanager/CKXVDataManager.h"

#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxonInterface.h"
#include "specs/CKXSpecificationsHandler.h"
#include "stores/CControlNumbersHandler.h"
#include "stores/CGeneralInfoTbl.h"
#include "stores/CValidationResultsHandler.h"

CKXVDataManager::CKXVDataManager(const CString& path, bool openMode, bool allowSetup)
    : m_database(std::make_unique<CKXDatabase>()) {
    if (allowSetup) {
        // A file without a password gets one; a file that has one refuses the empty password.
        try {
            m_database->Open(path, "", "", false);
            m_database->Close();
            m_database->Open(path, "", "", true);
            SetDatabasePassword();
            m_database->Close();
        } catch (const _com_error& error) {
            if (error.Error() != DB_SEC_E_AUTH_FAILED) {
                throw;
            }
        }
    }
    m_database->Open(path, "", CKaxonInterface::GetNewKXDatabasePassword(), openMode);
    CGeneralInfoTbl generalInfo(*m_database);
    if (!allowSetup && !generalInfo.IsIdentityValid()) {
        throw 0;
    }
    if (!generalInfo.IsTableExists()) {
        generalInfo.Create();
    }
    // In the order of the references: control numbers refer to specifications, runs to
    // control numbers.
    m_specsHandler = std::make_unique<CKXSpecificationsHandler>(*m_database);
    m_controlNumbersHandler = std::make_unique<CControlNumbersHandler>(*m_database);
    m_resultsHandler = std::make_unique<CValidationResultsHandler>(
        *m_database, m_controlNumbersHandler->GetTableNameAndKey());
}

CKXVDataManager::~CKXVDataManager() = default;

void CKXVDataManager::SetDatabasePassword() {
    m_database->SetDatabasePassword(CKaxonInterface::GetNewKXDatabasePassword(), "");
}

bool CKXVDataManager::IsSpecsExists(const CString& name) const {
    return m_specsHandler->IsSpecsExists(name);
}

bool CKXVDataManager::AddSpecificationData(const CString& name, const CValidationSpecSet* low,
                                           const CValidationSpecSet* high) {
    return m_specsHandler->AddSpecificationData(name, low, high);
}

bool CKXVDataManager::GetSpecificationData(const CString& name, CValidationSpecSet*& low,
                                           CValidationSpecSet*& high) const {
    return m_specsHandler->GetSpecificationData(name, low, high);
}

void CKXVDataManager::GetListOfSpecData(
    std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>>& specs) const {
    m_specsHandler->GetListOfSpecData(specs);
}

void CKXVDataManager::AddControlData(const CKXControlNumberData& data) {
    m_controlNumbersHandler->AddControlData(data);
}

bool CKXVDataManager::IsControlNumberExistsInDB(const CString& controlNumber) const {
    return m_controlNumbersHandler->IsControlNumberExistsInDB(controlNumber);
}

bool CKXVDataManager::GetControlNumberData(const CString& controlNumber,
                                           CKXControlNumberData& out) const {
    return m_controlNumbersHandler->GetControlNumberData(controlNumber, out);
}

void CKXVDataManager::GetAllControlNumbers(std::vector<CString>& out) const {
    m_controlNumbersHandler->GetAllControlNumbers(out);
}

void CKXVDataManager::GetAllControlNumbersData(std::vector<CKXControlNumberData>& out) const {
    m_controlNumbersHandler->GetAllControlNumbersData(out);
}

void CKXVDataManager::GetAllNewControlNumbersData(std::vector<CKXControlNumberData>& out) const {
    m_controlNumbersHandler->GetAllNewControlNumbersData(out);
}

void CKXVDataManager::ChangeControlNumberStates(const std::vector<CKXControlNumberData>& data) {
    m_controlNumbersHandler->ChangeControlNumberStates(data);
}

void CKXVDataManager::ChangeControlExpirationDate(const CString& controlNumber,
                                                  const COleDateTime& date) {
    m_controlNumbersHandler->ChangeControlExpirationDate(controlNumber, date);
}

bool CKXVDataManager::UpdateControlData(const CString& oldNumber, const CString& newNumber) {
    return m_controlNumbersHandler->UpdateControlData(oldNumber, newNumber, *m_resultsHandler);
}

void CKXVDataManager::GetLastActiveControlKitIDUsedOnThisMachine(
    CString& out, const CString& serialNumber) const {
    m_controlNumbersHandler->GetLastActiveControlKitIDUsedOnThisMachine(out, serialNumber,
                                                                        *m_resultsHandler);
}
