// The kit utility manager: passwords, the life of a control number, specifications, reports.
#include "kitutility/CValidationKitUtilityMgr.h"

#include <algorithm>
#include <iterator>

#include "kitutility/CExcelAllControlNumbersRptGenerator.h"
#include "kitutility/CExcelProductInsertRptGenerator.h"
#include "kitutility/CVKUControlNumberTbl.h"
#include "kitutility/CVKUGeneralInfoTbl.h"
#include "kitutility/ControlKitDatabase.h"
#include "kitutility/KitPasswords.h"
#include "kitutility/KitSignatures.h"
#include "specs/BuiltInSpecs.h"
#include "specs/CKXSpecificationsHandler.h"
#include "stores/AuditTrail.h"
#include "ui/CSpecsPropertySheet.h"

namespace {

// The highest build number; after it, Finalize raises the minor number and restarts the build at
// 1.
constexpr long kLastBuild = 999;

// The specifications a kit may name, oldest release first.
const char* const kSpecNames[] = {"Spec 3.0", "RevA", "RevB", "RevC", "RevD", "RevE"};

// Exact match against the built-in list: "RevC" passes, and any name not in the list fails.
bool IsBuiltInSpecName(const CString& name) {
    return std::find(std::begin(kSpecNames), std::end(kSpecNames), name) != std::end(kSpecNames);
}

// Invalid or null dates become JSON null; other dates become a quoted year-month-day string such
// as "2024-03-05".
std::string DateJson(const COleDateTime& date) {
    return date.GetStatus() == COleDateTime::valid
               ? kxv::audit::JsonString(date.Format("%Y-%m-%d").str())
               : std::string("null");
}

// A kit record's fields as its audit trail entries show them.
std::string RecordJson(const CVKUControlNumberData& data) {
    // The status reads "final" only for eFinal; any other stored value is shown as "draft". The
    // expiration is added raw so that it can be null.
    return kxv::audit::JsonObject()
        .Text("control_number", data.GetControlNumber().str())
        .Text("specification", data.GetSpecification().str())
        .Text("status",
              data.GetControlNumberStatus() == CVKUControlNumberData::eFinal ? "final" : "draft")
        .Raw("expiration", DateJson(data.GetExpirationDate()))
        .Text("author", data.GetAuthorName().str())
        .Text("approved_by", data.GetApprovedByName().str())
        .Text("comments", data.GetComments().str())
        .Str();
}

// The record as stored now (the table fills in what the caller left out).
std::string StoredJson(const CVKUControlNumberTbl& table, const CString& controlNumber) {
    // Gives "null" when no row with this number exists.
    CVKUControlNumberData stored;
    return table.Find(controlNumber, stored) ? RecordJson(stored) : std::string("null");
}

}  // namespace

// The identity is checked before any table is created or upgraded, so a database with another
// identity is left untouched and the integer 0 is thrown.
CValidationKitUtilityMgr::CValidationKitUtilityMgr(const CString& path, bool openMode,
                                                   const CKXDatabase::Operator& who)
    : m_database(std::make_shared<CKXDatabase>()) {
    m_database->SetOperator(who);
    m_database->Open(path, "", kxv::kit::GetControlKitDatabasePassword(), openMode);
    m_generalInfo = std::make_shared<CVKUGeneralInfoTbl>(*m_database);
    if (!m_generalInfo->IsIdentityOK()) {
        throw 0;
    }
    m_controlNumbers = std::make_shared<CVKUControlNumberTbl>(*m_database);
    // All set-up writes from here on are committed together, at the end of the constructor.
    CKXTransaction setUp(*m_database, true);
    // Kit databases made before the audit trail start its chain here, with what they hold.
    if (!kxv::audit::HasTable(*m_database)) {
        // The new chain names the two tables the database already holds as its starting content.
        kxv::audit::StartChain(*m_database, path.str(), {"ControlNumber", "KitSignatures"});
    }
    kxv::audit::UpgradeTable(*m_database);
    // Creates, upgrades and seeds the specification tables.
    { const CKXSpecificationsHandler seed(*m_database); }
    // Kit databases made before signing get the signatures table here, those made before
    // versions and the wait after wrong passwords theirs.
    kxv::kit::CreateKitSignaturesTable(*m_database);
    kxv::kit::CreateKitLockoutTable(*m_database);
    setUp.Commit();
}

// This constructor still checks the identity, but creates no tables and writes nothing.
CValidationKitUtilityMgr::CValidationKitUtilityMgr(const CString& path, ReadOnly)
    : m_database(std::make_shared<CKXDatabase>()) {
    m_database->OpenForReading(path, kxv::kit::GetControlKitDatabasePassword());
    m_generalInfo = std::make_shared<CVKUGeneralInfoTbl>(*m_database);
    if (!m_generalInfo->IsIdentityOK()) {
        throw 0;
    }
    m_controlNumbers = std::make_shared<CVKUControlNumberTbl>(*m_database);
}

CValidationKitUtilityMgr::~CValidationKitUtilityMgr() = default;

bool CValidationKitUtilityMgr::IsADOExistsOnThisMachine() {
    return CKXDatabase::IsDatabaseTypeInstalled(2);
}

void CValidationKitUtilityMgr::GetControlKitDataDBName(CString& name) {
    name = "KaxonValidationData.mdb";
}

void CValidationKitUtilityMgr::GetInstallControlNumbersDBName(CString& name) {
    name = "KXValidationData.mdb";
}

// Reads afresh. When GeneralInfo has no row, the previous values remain, which start at 1.0.1. The
// build is padded to three digits, so major 1, minor 4 and build 7 give "1.4.007".
CString CValidationKitUtilityMgr::GetDatabaseVersion() const {
    m_generalInfo->Read();
    CString version;
    version.Format("%ld.%ld.%.3ld", m_generalInfo->GetMajor(), m_generalInfo->GetMinor(),
                   m_generalInfo->GetBuild());
    return version;
}

bool CValidationKitUtilityMgr::IsValidDatabase() const {
    return !GetDatabaseVersion().IsEmpty();
}

// Each call reads the passwords again, and either stored password allows a change.
bool CValidationKitUtilityMgr::IsPasswordForChanges(const CString& password) const {
    m_generalInfo->Read();
    return kxv::kit::KitPasswordMatches(m_generalInfo->GetAddEditDeletePassword(), password) ||
           kxv::kit::KitPasswordMatches(m_generalInfo->GetFinalizePassword(), password);
}

bool CValidationKitUtilityMgr::IsAddPasswordOK(const CString& password) const {
    return IsPasswordForChanges(password);
}

bool CValidationKitUtilityMgr::IsEditPasswordOK(const CString& password) const {
    return IsPasswordForChanges(password);
}

bool CValidationKitUtilityMgr::IsDeletePasswordOK(const CString& password) const {
    return IsPasswordForChanges(password);
}

// Only the finalize password is accepted here.
bool CValidationKitUtilityMgr::IsFinalizePasswordOK(const CString& password) const {
    m_generalInfo->Read();
    return kxv::kit::KitPasswordMatches(m_generalInfo->GetFinalizePassword(), password);
}

bool CValidationKitUtilityMgr::IsControlNumberAlreadyExists(const CString& controlNumber) const {
    return m_controlNumbers->Exists(controlNumber);
}

// Maps the stored enum to 0, 1 or 2. Any other stored status falls out of the switch and gives 0,
// the same answer as for a missing control number.
long CValidationKitUtilityMgr::GetControlNumberStatus(const CString& controlNumber) const {
    CVKUControlNumberData data;
    if (!m_controlNumbers->Find(controlNumber, data)) {
        return 0;
    }
    switch (data.GetControlNumberStatus()) {
        case CVKUControlNumberData::eDraft:
            return 1;
        case CVKUControlNumberData::eFinal:
            return 2;
    }
    return 0;
}

bool CValidationKitUtilityMgr::GetControlNumberData(const CString& controlNumber,
                                                    CVKUControlNumberData& data) const {
    return m_controlNumbers->Find(controlNumber, data);
}

// True only when a row with this number exists and it equals data under operator==.
bool CValidationKitUtilityMgr::IsControlNumberDataAlreadyExists(
    const CVKUControlNumberData& data) const {
    CVKUControlNumberData stored;
    return m_controlNumbers->Find(data.GetControlNumber(), stored) && stored == data;
}

void CValidationKitUtilityMgr::GetAllControlNumbersData(
    std::vector<CVKUControlNumberData>& list) const {
    // Cleared first because GetAll appends.
    list.clear();
    m_controlNumbers->GetAll(list);
}

void CValidationKitUtilityMgr::GetFinalizedControlNumberList(
    std::vector<CVKUControlNumberData>& list) const {
    list.clear();
    m_controlNumbers->GetByStatus(CVKUControlNumberData::eFinal, list);
}

bool CValidationKitUtilityMgr::IsAnyDraftControlNumberExistsInDB() const {
    return m_controlNumbers->IsAnyWithStatus(CVKUControlNumberData::eDraft);
}

// The lambda does the actual comparison; CheckKitPassword runs it under the wait that follows
// wrong passwords.
bool CValidationKitUtilityMgr::CheckPassword(const CString& password, bool finalize) {
    return kxv::kit::CheckKitPassword(*m_database, [&] {
        return finalize ? IsFinalizePasswordOK(password) : IsPasswordForChanges(password);
    });
}

// Status and specification are checked before the password, so the password is checked, and
// counted if wrong, only for a record that passes both.
bool CValidationKitUtilityMgr::AddControlNumberData(const CVKUControlNumberData& data,
                                                    const CString& password) {
    if (data.GetControlNumberStatus() != CVKUControlNumberData::eDraft ||
        !IsBuiltInSpecName(data.GetSpecification()) || !CheckPassword(password, false)) {
        return false;
    }
    // The row and its audit entry share one transaction; a return before Commit leaves nothing
    // committed.
    CKXTransaction transaction(*m_database);
    if (!m_controlNumbers->Add(data)) {
        return false;
    }
    // The after value is re-read from the table, so the audit entry shows the row as stored, not
    // as the caller passed it.
    kxv::audit::Append(*m_database, {"kit.add", data.GetControlNumber().str(), std::nullopt,
                                     StoredJson(*m_controlNumbers, data.GetControlNumber())});
    transaction.Commit();
    return true;
}

// Checks in order: a password for changes (0 if wrong), then the row must exist and equal stored
// (2 if not), then a final row also needs the finalize password. For example, the add/edit/delete
// password on a final row gives 0.
int CValidationKitUtilityMgr::MayChange(const CVKUControlNumberData& stored,
                                        const CString& password, bool& wasFinal) {
    if (!CheckPassword(password, false)) {
        return 0;
    }
    CVKUControlNumberData row;
    if (!m_controlNumbers->Find(stored.GetControlNumber(), row) || !(row == stored)) {
        return 2;
    }
    // A final record is what instruments take: only the finalize password changes it.
    wasFinal = row.IsFinalizedControlNumber();
    // For a final row the password goes through CheckPassword twice, once as a password for
    // changes and once as the finalize password.
    return wasFinal && !CheckPassword(password, true) ? 0 : 1;
}

CValidationKitUtilityMgr::eVKUEditResult CValidationKitUtilityMgr::EditControlNumberData(
    const CVKUControlNumberData& stored, const CVKUControlNumberData& changed,
    const CString& password) {
    bool wasFinal = false;
    // MayChange returns 0, 1 or 2, which match the numbering of eVKUEditResult, so the cast gives
    // Refused, Done or ChangedOrMissing.
    const int allowed = MayChange(stored, password, wasFinal);
    if (allowed != 1) {
        return static_cast<eVKUEditResult>(allowed);
    }
    // Only finalizing makes a record final: it raises the version and signs.
    if (!wasFinal && changed.IsFinalizedControlNumber()) {
        return eEditRefused;
    }
    // An edited final record is no longer what was approved and signed: it is a draft again,
    // to be finalized anew.
    CVKUControlNumberData written = changed;
    // Every edit writes a draft, including edits of a record that was already a draft.
    written.SetControlNumberStatus(CVKUControlNumberData::eDraft);
    CKXTransaction transaction(*m_database);
    // Replace checks the row against stored again inside the transaction. Its results share the
    // 0/1/2 numbering, so eFailed becomes eEditRefused.
    const auto result = m_controlNumbers->Replace(stored, written);
    if (result != CVKUControlNumberTbl::eReplaceResult::eDone) {
        return static_cast<eVKUEditResult>(result);
    }
    // The signature was of the record as it was; it must not vouch for the new one.
    kxv::kit::DeleteKitSignature(*m_database, stored.GetControlNumber());
    // The before value is the caller's stored record; the after value is re-read by the control
    // number of changed.
    kxv::audit::Append(*m_database,
                       {"kit.edit", stored.GetControlNumber().str(), RecordJson(stored),
                        StoredJson(*m_controlNumbers, changed.GetControlNumber())});
    transaction.Commit();
    return eEditDone;
}

CValidationKitUtilityMgr::eVKUDeleteResult CValidationKitUtilityMgr::DeleteControlNumberData(
    const CVKUControlNumberData& stored, const CString& password) {
    bool wasFinal = false;
    const int allowed = MayChange(stored, password, wasFinal);
    if (allowed != 1) {
        return static_cast<eVKUDeleteResult>(allowed);
    }
    CKXTransaction transaction(*m_database);
    m_controlNumbers->Delete(stored.GetControlNumber());
    // The signature is removed together with the row in the same transaction.
    kxv::kit::DeleteKitSignature(*m_database, stored.GetControlNumber());
    kxv::audit::Append(*m_database, {"kit.delete", stored.GetControlNumber().str(),
                                     RecordJson(stored), std::nullopt});
    transaction.Commit();
    return eDeleteDone;
}

CValidationKitUtilityMgr::eVKUFinalizeResult CValidationKitUtilityMgr::FinalizeControlNumberData(
    const CVKUControlNumberData& stored, CVKUControlNumberData& changed, const CString& password) {
    // Funnels into Finalize with no key, so the record is finalized unsigned.
    return Finalize(stored, changed, password, nullptr);
}

CValidationKitUtilityMgr::eVKUFinalizeResult CValidationKitUtilityMgr::FinalizeControlNumberData(
    const CVKUControlNumberData& stored, CVKUControlNumberData& changed, const CString& password,
    const kxv::kit::KitSigningKey& key) {
    return Finalize(stored, changed, password, &key);
}

CValidationKitUtilityMgr::eVKUFinalizeResult CValidationKitUtilityMgr::Finalize(
    const CVKUControlNumberData& stored, CVKUControlNumberData& changed, const CString& password,
    const kxv::kit::KitSigningKey* key) {
    // Only the finalize password is accepted, and no row check runs before it; the row is checked
    // inside Replace.
    if (!CheckPassword(password, true)) {
        return eFinalizeRefused;
    }
    // The caller's changed is left alone until Replace reports that the row was still as expected.
    CVKUControlNumberData finalized = changed;
    finalized.SetControlNumberStatus(CVKUControlNumberData::eFinal);
    CKXTransaction transaction(*m_database);
    // The next version of the number in this kit database, issued now by key; signed before
    // anything is written, so a key that cannot sign changes nothing.
    kxv::kitrecords::KitIssue issue;
    std::string signature;
    if (key != nullptr) {
        issue = kxv::kit::NextKitIssue(*m_database, finalized.GetControlNumber(), *key);
        signature = key->Sign(finalized, issue);
    }
    const CVKUControlNumberTbl::eReplaceResult result =
        m_controlNumbers->Replace(stored, finalized);
    if (result == CVKUControlNumberTbl::eReplaceResult::eChangedOrMissing) {
        return eFinalizeChangedOrMissing;
    }
    // Set whenever the row matched stored, so changed is marked final even when the update itself
    // failed and eFinalizeRefused is returned.
    changed.SetControlNumberStatus(CVKUControlNumberData::eFinal);
    if (result != CVKUControlNumberTbl::eReplaceResult::eDone) {
        return eFinalizeRefused;
    }
    // The version is raised only when GeneralInfo has a row. For example, minor 4 with build 41
    // becomes 4.42, and minor 4 with build 999 becomes 5.1. The result of Update is not checked.
    if (m_generalInfo->Read()) {
        long minor = m_generalInfo->GetMinor();
        long build = m_generalInfo->GetBuild();
        if (build != kLastBuild) {
            ++build;
        } else {
            ++minor;
            build = 1;
        }
        m_generalInfo->SetVersion(m_generalInfo->GetMajor(), minor, build);
        m_generalInfo->Update();
    }
    if (key != nullptr) {
        kxv::kit::StoreKitSignature(*m_database, finalized.GetControlNumber(), signature, issue);
    } else {
        kxv::kit::DeleteKitSignature(*m_database, finalized.GetControlNumber());
    }
    std::string value = StoredJson(*m_controlNumbers, finalized.GetControlNumber());
    // Inserts just before the last character, the closing brace of the stored JSON, so an object
    // such as {...} becomes {...,"signed":true}.
    value.insert(value.size() - 1, std::string(",\"signed\":") + (key ? "true" : "false"));
    if (key != nullptr) {
        value.insert(value.size() - 1,
                     ",\"kit_version\":" + std::to_string(issue.version) +
                         ",\"kit_issued\":" + kxv::audit::JsonString(issue.issuedAt) +
                         ",\"kit_key\":" + kxv::audit::JsonString(issue.keyId));
    }
    // The before value is the caller's stored record; the after value is the re-read row plus the
    // signing fields.
    kxv::audit::Append(
        *m_database, {"kit.finalize", stored.GetControlNumber().str(), RecordJson(stored), value});
    transaction.Commit();
    return eFinalizeDone;
}

void CValidationKitUtilityMgr::GetSpecNameList(std::vector<CString>& names) const {
    // Copies in reverse order, newest first, and appends to whatever names already holds.
    names.insert(names.end(), std::rbegin(kSpecNames), std::rend(kSpecNames));
}

void CValidationKitUtilityMgr::GetNotSupportedSpecsNameList(std::vector<CString>& names) const {
    // Every entry except the last, "RevE", replacing the current contents of names.
    names.assign(std::begin(kSpecNames), std::end(kSpecNames) - 1);
}

void CValidationKitUtilityMgr::GetFirstReleasedSpecName(CString& name) const {
    // The first entry of the list, the oldest release.
    name = kSpecNames[0];
}

void CValidationKitUtilityMgr::GetSecondReleasedSpecName(CString& name) const {
    name = kSpecNames[1];
}

// Building the handler can throw; any exception gives null, as does a manager without a database.
std::unique_ptr<CKXSpecificationsHandler> CValidationKitUtilityMgr::CreateSpecHandler() const {
    if (!m_database) {
        return nullptr;
    }
    try {
        return std::make_unique<CKXSpecificationsHandler>(*m_database);
    } catch (...) {
        return nullptr;
    }
}

bool CValidationKitUtilityMgr::GetSpecifications(const CString& name, CValidationSpecSet*& low,
                                                 CValidationSpecSet*& high) {
    const std::unique_ptr<CKXSpecificationsHandler> handler = CreateSpecHandler();
    // False when no handler could be made or the lookup fails. The pointers are filled by
    // GetSpecificationData.
    return handler != nullptr && handler->GetSpecificationData(name, low, high);
}

void CValidationKitUtilityMgr::FreeSpecification(CValidationLowSpecSet*& set) const {
    // The pointer is set to null after delete, so a second call deletes null.
    delete set;
    set = nullptr;
}

void CValidationKitUtilityMgr::FreeSpecification(CValidationHighSpecSet*& set) const {
    delete set;
    set = nullptr;
}

void CValidationKitUtilityMgr::ShowSpecs(const CString& name) {
    // The sheet shows the specification as built in, whatever the kit database holds.
    if (!IsBuiltInSpecName(name)) {
        return;
    }
    std::unique_ptr<CValidationSpecSet> low, high;
    // The sets are built from the built-in definitions, not from the database.
    if (!BuildBuiltInSpec(name, low, high)) {
        return;
    }
    CString title;
    title.Format("%s Specifications", name.GetString());
    // The sheet receives raw pointers. The unique_ptrs keep the sets alive until after DoModal
    // returns.
    CSpecsPropertySheet sheet(name, low.get(), high.get(), title, nullptr, 0);
    sheet.DoModal();
}

bool CValidationKitUtilityMgr::GenerateControlNumberProductInsertReport(
    const CString& folder, const CString& templateName, const CString& controlNumber, bool /*show*/,
    bool /*print*/, bool /*quiet*/) {
    // A default ReportOutput has both paths empty, so Direct chooses to show the report and not to
    // print it.
    return GenerateControlNumberProductInsertReport(folder, templateName, controlNumber,
                                                    ReportOutput());
}

bool CValidationKitUtilityMgr::GenerateAllControlNumbersReport(const CString& folder,
                                                               const CString& templateName,
                                                               bool /*show*/, bool /*print*/,
                                                               bool /*quiet*/) {
    return GenerateAllControlNumbersReport(folder, templateName, ReportOutput());
}

namespace {

// Shown unless only a PDF was asked for; printed (to the PDF only) when one was.
template <typename Generator>
void Direct(Generator& generator, const CValidationKitUtilityMgr::ReportOutput& output, bool& show,
            bool& print) {
    // With only pdfPath set: print is true and show is false. With neither set: show is true and
    // print is false. With both set: both are true.
    print = !output.pdfPath.IsEmpty();
    show = !output.path.IsEmpty() || !print;
    generator.SetReportPath(output.path);
    if (print) {
        generator.SetPdfOutput(output.pdfPath, false);
    }
}

}  // namespace

bool CValidationKitUtilityMgr::GenerateControlNumberProductInsertReport(
    const CString& folder, const CString& templateName, const CString& controlNumber,
    const ReportOutput& output) {
    CVKUControlNumberData data;
    // Only final records get a product insert.
    if (!GetControlNumberData(controlNumber, data) || !data.IsFinalizedControlNumber()) {
        return false;
    }
    std::unique_ptr<CValidationSpecSet> low, high;
    // Built from the built-in definition of the record's specification name, whatever the database
    // holds.
    if (!BuildBuiltInSpec(data.GetSpecification(), low, high)) {
        return false;
    }
    CExcelProductInsertRptGenerator generator;
    bool show = true, print = false;
    Direct(generator, output, show, print);
    return generator.GenerateReport(folder, templateName, data, low.get(), high.get(), show, print,
                                    false);
}

bool CValidationKitUtilityMgr::GenerateAllControlNumbersReport(const CString& folder,
                                                               const CString& templateName,
                                                               const ReportOutput& output) {
    std::vector<CVKUControlNumberData> controlNumbers;
    // Newest control number date first, as GetAll sorts them.
    GetAllControlNumbersData(controlNumbers);
    CExcelAllControlNumbersRptGenerator generator;
    bool show = true, print = false;
    Direct(generator, output, show, print);
    return generator.GenerateReport(folder, templateName, controlNumbers, show, print, false);
}
