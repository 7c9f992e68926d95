// CKXVDataManager: opening and setting up a validation database, and the stores' operations.
#include "datamanager/CKXVDataManager.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxonInterface.h"
#include "specs/CKXSpecificationsHandler.h"
#include "stores/Accounts.h"
#include "stores/CControlNumbersHandler.h"
#include "stores/CGeneralInfoTbl.h"
#include "stores/CValidationResultsHandler.h"
#include "stores/Signatures.h"

namespace {

bool FileExists(const CString& path) {
    struct stat info {};
    return lstat(path.GetString(), &info) == 0 || errno != ENOENT;
}

enum class Kind { Validation, OlderValidation, Foreign };

// Older validation databases predate the identity record; their runs table tells them apart
// from files of other programs.
Kind KindOf(CKXDatabase& database) {
    CGeneralInfoTbl generalInfo(database);
    if (generalInfo.IsIdentityValid()) {
        return Kind::Validation;
    }
    return !generalInfo.IsTableExists() && database.IsTableExists("ValidationResults")
               ? Kind::OlderValidation
               : Kind::Foreign;
}

// Everything a validation database holds from its first day, in the order of the references:
// control numbers refer to specifications, runs to control numbers.
void SetUpNewDatabase(CKXDatabase& database) {
    CKXTransaction setUp(database, true);
    CGeneralInfoTbl(database).Create();
    const CKXSpecificationsHandler specifications(database);
    const CControlNumbersHandler controlNumbers(database);
    const CValidationResultsHandler results(database, controlNumbers.GetTableNameAndKey());
    kxv::accounts::CreateTables(database);
    kxv::accounts::CreateSignatureTable(database);
    setUp.Commit();
}

}  // namespace

CKXVDataManager::CKXVDataManager(const CString& path, bool openMode, bool allowSetup)
    : m_database(std::make_unique<CKXDatabase>()) {
    if (allowSetup && !FileExists(path)) {
        // When another process was first, its new database is opened below like any other.
        CKXDatabase::CreateDatabase(path, CKaxonInterface::GetNewKXDatabasePassword(),
                                    SetUpNewDatabase);
    } else {
        CheckExistingFile(path, allowSetup);
    }
    m_database->Open(path, "", CKaxonInterface::GetKXDatabasePassword(), openMode);
    // Set-up and upgrades of every table go together or not at all.
    CKXTransaction setUp(*m_database, true);
    CGeneralInfoTbl generalInfo(*m_database);
    if (!generalInfo.IsTableExists()) {
        generalInfo.Create();
    }
    BuildStores();
    kxv::accounts::CreateTables(*m_database);
    kxv::accounts::CreateSignatureTable(*m_database);
    setUp.Commit();
}

CKXVDataManager::CKXVDataManager(const CString& path, ReadOnly)
    : m_database(std::make_unique<CKXDatabase>()) {
    CheckExistingFile(path, false);
    m_database->OpenForReading(path, CKaxonInterface::GetKXDatabasePassword());
    try {
        BuildStores();
    } catch (const _com_error& error) {
        if (error.Error() == STG_E_ACCESSDENIED) {
            throw _com_error(
                KXV_E_UPGRADE_NEEDED,
                "The validation database needs an upgrade before it can be read: " + path);
        }
        throw;
    }
}

void CKXVDataManager::CheckExistingFile(const CString& path, bool protect) {
    CKXDatabase probe;
    bool plain = true;
    try {
        probe.OpenForReading(path, "");
    } catch (const _com_error& error) {
        if (error.Error() != DB_SEC_E_AUTH_FAILED) {
            throw;
        }
        plain = false;
    }
    if (plain) {
        if (KindOf(probe) == Kind::Foreign) {
            throw 0;
        }
        probe.Close();
        if (!protect) {
            throw _com_error(KXV_E_UPGRADE_NEEDED,
                             "The validation database has no password yet: " + path);
        }
        m_database->Open(path, "", "", true);
        SetDatabasePassword();
        m_database->Close();
        return;
    }
    probe.OpenForReading(path, CKaxonInterface::GetKXDatabasePassword());
    switch (KindOf(probe)) {
        case Kind::Validation:
            return;
        case Kind::OlderValidation:
            if (protect) {
                return;  // its identity record is written with the upgrade
            }
            throw _com_error(KXV_E_UPGRADE_NEEDED,
                             "The validation database is of an older layout: " + path);
        case Kind::Foreign:
            throw 0;
    }
}

void CKXVDataManager::BuildStores() {
    // In the order of the references: control numbers refer to specifications, runs to
    // control numbers.
    m_specsHandler = std::make_unique<CKXSpecificationsHandler>(*m_database);
    m_controlNumbersHandler = std::make_unique<CControlNumbersHandler>(*m_database);
    m_resultsHandler = std::make_unique<CValidationResultsHandler>(
        *m_database, m_controlNumbersHandler->GetTableNameAndKey());
}

CKXVDataManager::~CKXVDataManager() = default;

CKXDatabase& CKXVDataManager::GetDatabase() const {
    return *m_database;
}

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
