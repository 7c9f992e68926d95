// CKXVDataManager: opening and setting up a validation database, and the stores' operations.
#include "datamanager/CKXVDataManager.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxonInterface.h"
#include "specs/CKXSpecificationsHandler.h"
#include "stores/Accounts.h"
#include "stores/AuditTrail.h"
#include "stores/CControlNumbersHandler.h"
#include "stores/CGeneralInfoTbl.h"
#include "stores/CValidationResultsHandler.h"
#include "stores/Signatures.h"

namespace {

bool FileExists(const CString& path) {
    struct stat info {};
    // Anything but "no such entry" counts as existing. A dangling link, or a path lstat cannot
    // reach for lack of permission, gives true, so no new database is made over it.
    return lstat(path.GetString(), &info) == 0 || errno != ENOENT;
}

enum class Kind { Validation, OlderValidation, Foreign };

// Older validation databases predate the identity record; their runs table tells them apart
// from files of other programs.
Kind KindOf(CKXDatabase& database) {
    // A valid identity record marks a current database. Without one, a file with no general info
    // table but with a ValidationResults table is an older validation database. Anything else is
    // foreign, including a general info table without a valid identity.
    CGeneralInfoTbl generalInfo(database);
    if (generalInfo.IsIdentityValid()) {
        return Kind::Validation;
    }
    return !generalInfo.IsTableExists() && database.IsTableExists("ValidationResults")
               ? Kind::OlderValidation
               : Kind::Foreign;
}

// The records a database made before the audit trail is found with.
const std::vector<std::string> kRecordTables = {
    "Specifications", "NewControlKitTbl", "ControlKitTbl",   "ValidationResults",
    "OpticalResults", "ReporterResults",  "ClassifyResults", "FluidicsResults"};

// Everything a validation database holds from its first day, in the order of the references:
// control numbers refer to specifications, runs to control numbers. The audit trail starts
// with its creation.
void SetUpNewDatabase(CKXDatabase& database, const std::string& path,
                      const CKXDatabase::Operator& who) {
    // The operator is set before anything is written, so the creation entry and the covered
    // records are made as who.
    database.SetOperator(who);
    CKXTransaction setUp(database, true);
    // The audit table comes first so database.create is the chain's first entry, ahead of the
    // tables whose set-up follows.
    kxv::audit::CreateTable(database);
    kxv::audit::Append(database, {"database.create", path, std::nullopt,
                                  kxv::audit::JsonObject().Text("file", path).Str()});
    CGeneralInfoTbl(database).Create();
    // These handlers are built here and then dropped. Their order follows the references, and the
    // results handler needs the control number table's name and key.
    const CKXSpecificationsHandler specifications(database);
    const CControlNumbersHandler controlNumbers(database);
    const CValidationResultsHandler results(database, controlNumbers.GetTableNameAndKey());
    kxv::accounts::CreateTables(database);
    kxv::accounts::CreateSignatureTable(database);
    kxv::kitrecords::CreateTable(database);
    // Covering the records last lets the trail take in every table set up above.
    kxv::audit::CoverRecords(database, path);
    // Nothing of the set-up is kept unless every step before Commit succeeded.
    setUp.Commit();
}

}  // namespace

CKXVDataManager::CKXVDataManager(const CString& path, bool openMode, bool allowSetup)
    : CKXVDataManager(path, openMode, allowSetup, kxv::accounts::Actor()) {}

CKXVDataManager::CKXVDataManager(const CString& path, bool openMode, bool allowSetup,
                                 const kxv::accounts::Actor& actor)
    : m_database(std::make_unique<CKXDatabase>()), m_actor(actor) {
    // The operator is set before the file is opened or made, so any audit entry of the opening is
    // made as actor.
    m_database->SetOperator(actor.AsOperator());
    // Without allowSetup a missing file is not made; it goes to OpenExistingFile like any other
    // path.
    if (allowSetup && !FileExists(path)) {
        // When another process was first, its new database is opened below like any other.
        CKXDatabase::CreateDatabase(path, CKaxonInterface::GetNewKXDatabasePassword(),
                                    [&](CKXDatabase& database) {
                                        SetUpNewDatabase(database, path.str(), actor.AsOperator());
                                    });
        m_database->Open(path, "", CKaxonInterface::GetKXDatabasePassword(), openMode);
    } else {
        // allowSetup is passed as protect, so only an opening that may set up converts an
        // unprotected or older-layout file.
        OpenExistingFile(path, openMode, allowSetup);
    }
    // Set-up and upgrades of every table go together or not at all.
    CKXTransaction setUp(*m_database, true);
    // A database made before the audit trail starts its chain here, with what it holds.
    const bool audited = kxv::audit::HasTable(*m_database);
    if (!audited) {
        kxv::audit::StartChain(*m_database, path.str(), kRecordTables);
    }
    // layout is read before UpgradeTable, so a different schema version afterwards shows that the
    // trail was upgraded.
    const std::int64_t layout = kxv::audit::SchemaVersion(*m_database);
    kxv::audit::UpgradeTable(*m_database);
    CGeneralInfoTbl generalInfo(*m_database);
    if (!generalInfo.IsTableExists()) {
        generalInfo.Create();
    }
    BuildStores();
    kxv::accounts::CreateTables(*m_database);
    kxv::accounts::CreateSignatureTable(*m_database);
    kxv::kitrecords::CreateTable(*m_database);
    // An unaudited database counts as upgraded because its chain was just started. It gets no
    // database.upgrade entry, since StartChain began its trail.
    const bool upgraded = !audited || kxv::audit::SchemaVersion(*m_database) != layout;
    if (audited && upgraded) {
        kxv::audit::Append(*m_database, {"database.upgrade", path.str(), std::nullopt,
                                         kxv::audit::JsonObject().Text("file", path.str()).Str()});
    }
    // A trail of an earlier version records changes but not the records themselves: from here
    // on it covers them, each as it is found now.
    const bool covered = kxv::audit::CoversRecords(*m_database);
    if (!covered) {
        kxv::audit::CoverRecords(*m_database, path.str());
    }
    // The actor's authority is checked only when this opening changed something: a started chain,
    // an upgraded trail or newly covered records. It is checked before Commit, so a refusal keeps
    // none of it.
    if (upgraded || !covered) {
        kxv::accounts::RequireAuthority(*m_database, m_actor,
                                        kxv::accounts::Authority::RecordChange);
    }
    setUp.Commit();
}

CKXVDataManager::CKXVDataManager(const CString& path, ReadOnly)
    : m_database(std::make_unique<CKXDatabase>()) {
    // The kind of file is checked on the working connection: one key derivation, not two.
    try {
        m_database->OpenForReading(path, CKaxonInterface::GetKXDatabasePassword());
        CheckKind(*m_database, path, false);
    } catch (const _com_error& error) {
        // Only a password refusal is looked into. CheckExistingFile with protect false never
        // writes: it throws for a file without a password, and it probes a protected file with the
        // configured password before the file is opened again.
        if (error.Error() != DB_SEC_E_AUTH_FAILED) {
            throw;
        }
        CheckExistingFile(path, false);  // a file without a password, or another password
        m_database->OpenForReading(path, CKaxonInterface::GetKXDatabasePassword());
    }
    try {
        BuildStores();
    } catch (const _com_error& error) {
        // A store that cannot be built on the read-only connection gets access denied, and that is
        // reported as a database needing an upgrade.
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
    // plain stays true only when the file opens with an empty password, that is, it has none.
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
        // A foreign plain file throws 0, which openers report as not a validation database; it is
        // never written.
        if (KindOf(probe) == Kind::Foreign) {
            throw 0;
        }
        probe.Close();
        // Without protect, an unprotected validation database is refused as needing an upgrade.
        // With protect, it is opened writable without a password, given the new password and
        // closed, for the caller to reopen.
        if (!protect) {
            throw _com_error(KXV_E_UPGRADE_NEEDED,
                             "The validation database has no password yet: " + path);
        }
        m_database->Open(path, "", "", true);
        SetDatabasePassword();
        m_database->Close();
        return;
    }
    // A protected file is probed with the configured password; a refusal here propagates as a
    // password failure, and only then is its kind checked.
    probe.OpenForReading(path, CKaxonInterface::GetKXDatabasePassword());
    CheckKind(probe, path, protect);
}

void CKXVDataManager::CheckKind(CKXDatabase& database, const CString& path, bool protect) {
    switch (KindOf(database)) {
        case Kind::Validation:
            return;
        case Kind::OlderValidation:
            // An older layout is accepted only by an opening that may upgrade it; a read-only one
            // is refused.
            if (protect) {
                return;  // its identity record is written with the upgrade
            }
            throw _com_error(KXV_E_UPGRADE_NEEDED,
                             "The validation database is of an older layout: " + path);
        case Kind::Foreign:
            throw 0;
    }
}

void CKXVDataManager::OpenExistingFile(const CString& path, bool openMode, bool protect) {
    const CString password = CKaxonInterface::GetKXDatabasePassword();
    try {
        // The kind is checked on the working connection before it writes anything.
        m_database->Open(path, "", password, openMode,
                         [&](CKXDatabase& database) { CheckKind(database, path, protect); });
    } catch (const _com_error& error) {
        if (error.Error() != DB_SEC_E_AUTH_FAILED) {
            throw;
        }
        CheckExistingFile(path, protect);  // a file without a password, or another password
        // This second Open has no kind check. CheckExistingFile already checked the kind on its
        // probe, or found a plain file not foreign before protecting it.
        m_database->Open(path, "", password, openMode);
    }
}

void CKXVDataManager::BuildStores() {
    // In the order of the references: control numbers refer to specifications, runs to
    // control numbers.
    m_specsHandler = std::make_unique<CKXSpecificationsHandler>(*m_database);
    // The results handler takes the control number table's name and key, so control numbers must
    // be built first.
    m_controlNumbersHandler = std::make_unique<CControlNumbersHandler>(*m_database);
    m_resultsHandler = std::make_unique<CValidationResultsHandler>(
        *m_database, m_controlNumbersHandler->GetTableNameAndKey());
}

CKXVDataManager::~CKXVDataManager() = default;

CKXDatabase& CKXVDataManager::GetDatabase() const {
    return *m_database;
}

void CKXVDataManager::SetActor(const kxv::accounts::Actor& actor) {
    // The actor and the database operator are set together, so authority checks and audit entries
    // name the same actor.
    m_actor = actor;
    m_database->SetOperator(actor.AsOperator());
}

void CKXVDataManager::Change(kxv::accounts::Authority needed, const std::function<void()>& work) {
    // The authority check runs inside the transaction before work, so a refusal changes nothing,
    // and work's changes are kept only when it returns.
    CKXTransaction change(*m_database);
    kxv::accounts::RequireAuthority(*m_database, m_actor, needed);
    work();
    change.Commit();
}

void CKXVDataManager::SetDatabasePassword() {
    // The new password replaces an empty one, the state CheckExistingFile calls this in.
    m_database->SetDatabasePassword(CKaxonInterface::GetNewKXDatabasePassword(), "");
}

bool CKXVDataManager::IsSpecsExists(const CString& name) const {
    return m_specsHandler->IsSpecsExists(name);
}

bool CKXVDataManager::AddSpecificationData(const CString& name, const CValidationSpecSet* low,
                                           const CValidationSpecSet* high) {
    CKXTransaction add(*m_database);
    kxv::accounts::RequireAuthority(*m_database, m_actor, kxv::accounts::Authority::RecordChange);
    // A refusal by the handler returns false before the audit record and without Commit.
    if (!m_specsHandler->AddSpecificationData(name, low, high)) {
        return false;
    }
    kxv::audit::Record(*m_database, {"spec.add", name.str(), std::nullopt,
                                     kxv::audit::JsonObject()
                                         .Text("specification", name.str())
                                         .Boolean("low", low != nullptr)
                                         .Boolean("high", high != nullptr)
                                         .Str()});
    add.Commit();
    return true;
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
    Change(kxv::accounts::Authority::RecordChange,
           [&] { m_controlNumbersHandler->AddControlData(data); });
}

void CKXVDataManager::ImportControlData(const CKXControlNumberData& data, const CString& kitFile) {
    Change(kxv::accounts::Authority::RecordChange,
           [&] { m_controlNumbersHandler->AddControlData(data, "control.import", kitFile.str()); });
}

std::vector<bool> CKXVDataManager::ImportControlData(const std::vector<KitControl>& controls,
                                                     const CString& kitFile) {
    std::vector<bool> added;
    Change(kxv::accounts::Authority::RecordChange, [&] {
        // Every control is checked against the held issues before any is added, so one older issue
        // refuses the whole batch before anything is stored.
        for (const KitControl& control : controls) {
            kxv::kitrecords::RequireNotOlder(*m_database, control.data.GetControlNumber().str(),
                                             control.issue);
        }
        for (const KitControl& control : controls) {
            const CString& number = control.data.GetControlNumber();
            // A number already present is not added again; added holds false for it at the same
            // index as in controls.
            const bool add = !m_controlNumbersHandler->IsControlNumberExistsInDB(number);
            if (add) {
                const kxv::kitrecords::KitIssue& issue = control.issue;
                const std::string members = kxv::audit::JsonObject()
                                                .Number("kit_version", issue.version)
                                                .Text("kit_issued", issue.issuedAt)
                                                .Text("kit_key", issue.keyId)
                                                .Str();
                // substr drops the outer braces of the JSON object, so the handler gets bare
                // members: {"kit_version":2} gives "kit_version":2.
                m_controlNumbersHandler->AddControlData(control.data, "control.import",
                                                        kitFile.str(),
                                                        members.substr(1, members.size() - 2));
            }
            // A newer issue of a number the database has already is remembered too, so the
            // older one is refused from now on.
            kxv::kitrecords::Hold(*m_database, number.str(), control.issue, kitFile.str());
            added.push_back(add);
        }
    });
    return added;
}

namespace {

// The chain of a database made before the audit trail starts with the first change.
void RequireAuditTrail(CKXDatabase& database, const CString& path) {
    if (!kxv::audit::HasTable(database)) {
        kxv::audit::StartChain(database, path.str(), kRecordTables);
    }
}

}  // namespace

void CKXVDataManager::BackupTo(CKXDatabase& database, const kxv::accounts::Actor& actor,
                               const CString& path, const CString& file) {
    database.BackupTo(file, [&](CKXDatabase& source, CKXDatabase& copy) {
        // Authority is checked on the source, whose audit trail records the backup.
        kxv::accounts::RequireAuthority(source, actor, kxv::accounts::Authority::RecordChange);
        // The copy is the database as it is now, so it needs the chain started too.
        RequireAuditTrail(copy, path);
        // A source made before the audit trail gets the table with the copy's first entry, so both
        // chains start alike. The backup entry is then appended on source and the same entry
        // inserted into copy, so both end with it.
        if (!kxv::audit::HasTable(source)) {
            kxv::audit::CreateTable(source);
            kxv::audit::Insert(source, kxv::audit::ReadEntries(copy).front());
        }
        const kxv::audit::Entry entry = kxv::audit::Append(
            source,
            {"database.backup", file.str(), std::nullopt,
             kxv::audit::JsonObject().Text("database", path.str()).Text("file", file.str()).Str()},
            actor.AsOperator());
        kxv::audit::Insert(copy, entry);
    });
}

void CKXVDataManager::ChangePassword(CKXDatabase& database, const kxv::accounts::Actor& actor,
                                     const CString& path, const CString& newPassword,
                                     const CString& oldPassword, const CString& keyKind) {
    // The authority check, the chain start and the rekey entry run on the rekeyed database in one
    // transaction.
    database.SetDatabasePassword(newPassword, oldPassword, [&](CKXDatabase& rekeyed) {
        CKXTransaction change(rekeyed);
        kxv::accounts::RequireAuthority(rekeyed, actor, kxv::accounts::Authority::RecordChange);
        RequireAuditTrail(rekeyed, path);
        kxv::audit::Append(rekeyed,
                           {"database.rekey", path.str(), std::nullopt,
                            kxv::audit::JsonObject().Text("key", keyKind.str()).Str()},
                           actor.AsOperator());
        change.Commit();
    });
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
    Change(kxv::accounts::Authority::RecordChange,
           [&] { m_controlNumbersHandler->ChangeControlNumberStates(data); });
}

void CKXVDataManager::ChangeControlExpirationDate(const CString& controlNumber,
                                                  const COleDateTime& date) {
    Change(kxv::accounts::Authority::RecordChange,
           [&] { m_controlNumbersHandler->ChangeControlExpirationDate(controlNumber, date); });
}

bool CKXVDataManager::UpdateControlData(const CString& oldNumber, const CString& newNumber) {
    bool renamed = false;
    Change(kxv::accounts::Authority::RecordChange, [&] {
        // The results handler is passed along with both numbers; renamed holds the handler's
        // answer, and a refusal by Change throws before anything is returned.
        renamed =
            m_controlNumbersHandler->UpdateControlData(oldNumber, newNumber, *m_resultsHandler);
    });
    return renamed;
}

void CKXVDataManager::GetLastActiveControlKitIDUsedOnThisMachine(
    CString& out, const CString& serialNumber) const {
    // The lookup is given the results handler along with the serial number.
    m_controlNumbersHandler->GetLastActiveControlKitIDUsedOnThisMachine(out, serialNumber,
                                                                        *m_resultsHandler);
}
