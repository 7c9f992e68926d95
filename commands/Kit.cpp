// The validation kit utility's changes and reports.
#include "commands/Kit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "commands/Names.h"
#include "commands/ReportFiles.h"
#include "commands/UsageError.h"
#include "kitutility/CValidationKitUtilityMgr.h"
#include "kitutility/ControlKitDatabase.h"
#include "kitutility/KitPasswords.h"
#include "kitutility/KitSignatures.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/ComError.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"

namespace kxv::commands {

namespace {

// Template names used when a report request names none: kInsertTemplate by
// MakeProductInsertReport, kAllTemplate by MakeAllControlNumbersReport.
constexpr char kInsertTemplate[] = "KXControlNumberProductInsert_Report";
constexpr char kAllTemplate[] = "KXAllControlNumbers_Report";

// A password of the kit database, asked through the session.
CString AskPassword(const Session& session, const std::string& prompt) {
    // A session without a password callback cannot prompt, so any change needing a password stops
    // here as bad input. Each change calls this only after its other checks, so the caller is
    // prompted only for a request that could otherwise be written.
    if (!session.password) {
        throw UsageError("no password can be asked here for the control kit database");
    }
    return CString(session.password(prompt));
}

// The operator of a kit change, as the caller names it.
CKXDatabase::Operator KitOperator(const Session& session) {
    // The operator recorded with each change is built from the session's caller through
    // NamedActor.
    return NamedActor(session.caller).AsOperator();
}

// The kit database at path; readOnly for the commands that only read, which then also read a
// file they cannot write. Changes through it are who's.
std::unique_ptr<CValidationKitUtilityMgr> OpenKit(const std::string& path, bool readOnly = false,
                                                  const CKXDatabase::Operator& who = {}) {
    // The error_code overload reports an inaccessible path as "not a regular file" instead of
    // throwing filesystem_error.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw UsageError("no control kit database at " + path + " (kxv kit init makes one)");
    }
    try {
        // The ReadOnly tag selects the manager's read-only constructor; only the writing
        // constructor takes the operator who.
        if (readOnly) {
            return std::make_unique<CValidationKitUtilityMgr>(CString(path),
                                                              CValidationKitUtilityMgr::ReadOnly{});
        }
        return std::make_unique<CValidationKitUtilityMgr>(CString(path), false, who);
    } catch (int) {
        throw UsageError(path + " is not a control kit database (its identity is not VKU-100)");
    }
}

// The kit database of the request, open for a change of the caller's.
std::unique_ptr<CValidationKitUtilityMgr> OpenKitToChange(const Session& session,
                                                          const std::string& kitDatabase) {
    // The path is resolved (option, else KXV_KIT_DB) before opening, so a missing setting is
    // reported before anything touches the disk.
    const std::string path = KitDatabasePath(kitDatabase);
    return OpenKit(path, false, KitOperator(session));
}

COleDateTime ParseDate(const std::string& text) {
    // The trailing %c catches text after the day: "2030-01-15" converts 3 items and passes the
    // count check, while "2030-01-15x" converts 4 and is refused. Any nonzero SetDate return or
    // non-valid status, as for 2030-02-30, is refused as well.
    int year = 0, month = 0, day = 0;
    char end = 0;
    COleDateTime date;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3 ||
        date.SetDate(year, month, day) != 0 || date.GetStatus() != COleDateTime::valid) {
        throw UsageError("\"" + text + "\" is not a date of the form YYYY-MM-DD");
    }
    return date;
}

void RequireBuiltInSpec(const CValidationKitUtilityMgr& kit, const std::string& spec) {
    // The names seen so far are gathered as the scan goes; on failure that is every built-in name,
    // so names {A, B} and spec "C" give the message list "A, B".
    std::vector<CString> names;
    kit.GetSpecNameList(names);
    std::string list;
    for (const CString& name : names) {
        if (name == spec.c_str()) {
            return;
        }
        list += (list.empty() ? "" : ", ") + name.str();
    }
    throw UsageError("\"" + spec + "\" is not a built-in specification (" + list + ")");
}

CVKUControlNumberData RequireControlNumber(const CValidationKitUtilityMgr& kit,
                                           const std::string& number) {
    // Shared by read, edit, finalize, delete and the product insert report, so a missing number is
    // the same UsageError in each.
    CVKUControlNumberData data;
    if (!kit.GetControlNumberData(number.c_str(), data)) {
        throw UsageError("no control number \"" + number + "\"");
    }
    return data;
}

// A change under the kit database's passwords; while the database waits after wrong ones, it
// is bad input.
template <typename Change>
auto UnderPassword(const Change& change) {
    try {
        return change();
    } catch (const kxv::kit::KitPasswordsLocked& locked) {
        throw UsageError(locked.what());
    }
}

// The signing key file given, else the setting KXV_KIT_SIGNING_KEY; neither is bad input for
// what needs it.
std::string SigningKeyPath(const std::string& given, const std::string& needed) {
    // A path given on the request wins over the setting; the needed text names the operation in
    // the error so the caller learns why a key is required.
    const std::string path = given.empty() ? kxv::GetSetting("KXV_KIT_SIGNING_KEY").str() : given;
    if (path.empty()) {
        throw UsageError(needed +
                         ": give --signing-key FILE or set KXV_KIT_SIGNING_KEY (kxv kit keygen "
                         "makes a key pair)");
    }
    return path;
}

// A key that cannot be used is bad input.
std::unique_ptr<kxv::kit::KitSigningKey> SigningKey(const std::string& path) {
    // A runtime_error while loading the key becomes a UsageError with the same message; other
    // exceptions pass through.
    try {
        return std::make_unique<kxv::kit::KitSigningKey>(path);
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
}

// The outcome of a change: 1 done; 2 the number was changed or deleted meanwhile; else the
// password was refused. Refusals are bad input.
void RequireDone(long result, const std::string& number) {
    // AddControlNumber maps its bool to 1 or 0, so a refused add reads as a refused password; only
    // edit, finalize and delete can report 2.
    switch (result) {
        case 1:
            return;
        case 2:
            throw UsageError("control number \"" + number +
                             "\" was changed or deleted meanwhile; nothing was written");
        default:
            throw UsageError("the password is not accepted; nothing was written");
    }
}

// The names a request gives, in the order they are checked.
void CheckNames(const std::string& number, const std::string& newNumber, const std::string& spec,
                const std::string& author, const std::string& approvedBy,
                const std::string& comments) {
    // Callers pass an empty string for a field the request does not give. The order decides which
    // bad name is reported when several are bad.
    CheckName("control number", number);
    CheckName("control number", newNumber);
    CheckName("specification name", spec);
    CheckName("author", author);
    CheckName("approver", approvedBy);
    CheckName("comments", comments);
}

// templateDir, else the setting KXV_TEMPLATE_DIR, else the program's own folder; with its
// trailing slash, as the report joins folder and name without one.
CString TemplateFolder(const std::string& templateDir) {
    // The request's folder wins, then the setting, then the folder of the running executable, read
    // from Linux's /proc/self/exe link.
    std::string folder = templateDir;
    if (folder.empty()) {
        folder = kxv::GetSetting("KXV_TEMPLATE_DIR").str();
    }
    if (folder.empty()) {
        std::error_code error;
        // If the link cannot be read, the error_code leaves an empty path, so folder stays empty
        // and becomes "/" below; "/opt/kxv/bin/kxv" gives "/opt/kxv/bin".
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    }
    // Adds the slash only when missing: "/opt/kxv/bin" becomes "/opt/kxv/bin/", while "/tmp/"
    // stays as it is.
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return CString(folder);
}

CValidationKitUtilityMgr::ReportOutput OutputOf(const KitReportRequest& request) {
    // Paths are passed as given; per the request's fields, an empty out means the report folder
    // and an empty pdf means no PDF.
    return {request.out.c_str(), request.pdf.c_str()};
}

}  // namespace

std::string KitDatabasePath(const std::string& option) {
    const std::string path = option.empty() ? kxv::GetSetting("KXV_KIT_DB").str() : option;
    if (path.empty()) {
        throw UsageError("no control kit database: give --kit-db PATH or set KXV_KIT_DB");
    }
    return path;
}

KitInitResult InitKit(const Session& session, const KitInitRequest& request) {
    // Every path check happens before any password is asked, so a wrong path never costs the
    // caller a prompt.
    const std::string path = KitDatabasePath(request.kitDatabase);
    std::error_code error;
    // With the error_code overload, an existence check that fails is treated as "does not exist",
    // and creation then decides.
    if (std::filesystem::exists(path, error)) {
        throw UsageError(path + " exists already; kxv kit init never replaces a file");
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent and means the current folder, so no check is made for
    // it.
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        throw UsageError("there is no folder " + folder.string() +
                         "; kxv kit init makes no folders");
    }
    if (!request.newPassword) {
        throw UsageError("no new password can be asked here for the control kit database");
    }
    const CString addPassword(request.newPassword("Add/edit/delete password: "));
    const CString finalizePassword(request.newPassword("Finalize password: "));
    // Both prompts are always asked before comparing, so the caller learns of a clash only after
    // entering both passwords.
    if (finalizePassword == addPassword) {
        // The finalize password must be one the add/edit/delete password does not open.
        throw UsageError("the finalize password must differ from the add/edit/delete password");
    }
    kxv::kit::CreateControlKitDatabase(CString(path), addPassword, finalizePassword,
                                       KitOperator(session));
    // The new file is reopened through the normal path, which also applies the identity check, to
    // read its version for the result.
    const auto kit = OpenKit(path);
    return {path, kit->GetDatabaseVersion().str()};
}

std::vector<CVKUControlNumberData> ListKit(const Session& /*session*/, const KitRequest& request) {
    // Opened read-only, so listing works on a file the caller cannot write.
    const auto kit = OpenKit(KitDatabasePath(request.kitDatabase), true);
    std::vector<CVKUControlNumberData> all;
    kit->GetAllControlNumbersData(all);
    return all;
}

CVKUControlNumberData ReadControlNumber(const Session& /*session*/,
                                        const ControlNumberRequest& request) {
    CheckName("control number", request.number);
    const auto kit = OpenKit(KitDatabasePath(request.kitDatabase), true);
    return RequireControlNumber(*kit, request.number);
}

void AddControlNumber(const Session& session, const AddControlNumberRequest& request) {
    // No new number is passed as an empty string. The empty check on number comes after opening,
    // so a missing database is reported before an empty number.
    CheckNames(request.number, "", request.spec, request.author, request.approvedBy,
               request.comments);
    const auto kit = OpenKitToChange(session, request.kitDatabase);
    if (request.number.empty()) {
        throw UsageError("a control number must not be empty");
    }
    // An early check for a clear message before prompting; a concurrent add between here and the
    // write is handled in the catch below.
    if (kit->IsControlNumberAlreadyExists(request.number.c_str())) {
        throw UsageError("control number \"" + request.number + "\" exists already");
    }
    RequireBuiltInSpec(*kit, request.spec);
    const COleDateTime expiration = ParseDate(request.expires);
    // As for a control number added to the validation database: a kit is made to be used.
    if (!CKaxUtility::IsExpirationDateOK(expiration)) {
        throw UsageError("expiration date " + request.expires + " has passed");
    }
    // A new entry always starts as eDraft, with its creation time taken as the current GMT time.
    const CVKUControlNumberData data(
        request.number.c_str(), request.spec.c_str(), request.author.c_str(),
        request.approvedBy.c_str(), request.comments.c_str(), expiration,
        CKaxUtility::GetCurrentGMTDateTime(), CVKUControlNumberData::eDraft);
    const CString password = AskPassword(session, "Password: ");
    bool added = false;
    try {
        // A DB_E_INTEGRITYVIOLATION counts as a duplicate only when the number now exists; any
        // other COM error is rethrown as it is.
        added = UnderPassword([&] { return kit->AddControlNumberData(data, password); });
    } catch (const _com_error& error) {
        // Another process added the same number since it was checked above.
        if (error.Error() == DB_E_INTEGRITYVIOLATION &&
            kit->IsControlNumberAlreadyExists(request.number.c_str())) {
            throw UsageError("control number \"" + request.number + "\" exists already");
        }
        throw;
    }
    RequireDone(added ? 1 : 0, request.number);
}

EditControlNumberResult EditControlNumber(const Session& session,
                                          const EditControlNumberRequest& request) {
    // Absent optional fields become empty strings only for the name checks; the edit itself still
    // tests each optional field.
    const auto given = [](const std::optional<std::string>& field) {
        return field ? *field : std::string();
    };
    CheckNames(request.number, given(request.newNumber), given(request.spec), given(request.author),
               given(request.approvedBy), given(request.comments));
    const auto kit = OpenKitToChange(session, request.kitDatabase);
    // The record as read is kept unchanged and passed with the edited copy, so the manager can
    // tell whether the stored record changed meanwhile (result 2).
    const CVKUControlNumberData stored = RequireControlNumber(*kit, request.number);
    CVKUControlNumberData changed = stored;
    if (request.newNumber) {
        if (request.newNumber->empty()) {
            throw UsageError("a control number must not be empty");
        }
        // Renaming to the same number skips the existence check, which would otherwise find the
        // record itself.
        if (*request.newNumber != request.number &&
            kit->IsControlNumberAlreadyExists(request.newNumber->c_str())) {
            throw UsageError("control number \"" + *request.newNumber + "\" exists already");
        }
        changed.SetControlNumber(request.newNumber->c_str());
    }
    if (request.spec) {
        RequireBuiltInSpec(*kit, *request.spec);
        changed.SetSpecification(request.spec->c_str());
    }
    if (request.author) {
        changed.SetAuthorName(request.author->c_str());
    }
    if (request.approvedBy) {
        changed.SetApprovedByName(request.approvedBy->c_str());
    }
    if (request.comments) {
        changed.SetComments(request.comments->c_str());
    }
    if (request.expires) {
        // Here ParseDate checks the form and that the date exists; unlike AddControlNumber, no
        // passed-date check is made.
        changed.SetExpirationDate(ParseDate(*request.expires));
    }
    const CString password = AskPassword(session, "Password: ");
    RequireDone(
        UnderPassword([&] { return kit->EditControlNumberData(stored, changed, password); }),
        request.number);
    // wasFinal comes from the record before the edit, and the number from the edited copy, so a
    // rename reports the new number.
    return {changed.GetControlNumber().str(), stored.IsFinalizedControlNumber()};
}

std::string FinalizeControlNumber(const Session& session,
                                  const FinalizeControlNumberRequest& request) {
    CheckNames(request.number, "", "", "", request.approvedBy, "");
    // The key path and approver are checked, and the key loaded, before the database is opened, so
    // a key problem never opens the database or prompts.
    const std::string keyPath =
        SigningKeyPath(request.signingKey, "finalizing signs the control number");
    if (request.approvedBy.empty()) {
        throw UsageError("--approved-by must name who approved the control number");
    }
    const std::unique_ptr<kxv::kit::KitSigningKey> key = SigningKey(keyPath);
    const auto kit = OpenKitToChange(session, request.kitDatabase);
    const CVKUControlNumberData stored = RequireControlNumber(*kit, request.number);
    // Checked before the finalize prompt, so a final number is refused without costing a password
    // attempt.
    if (stored.IsFinalizedControlNumber()) {
        throw UsageError("control number \"" + request.number + "\" is final already");
    }
    CVKUControlNumberData changed = stored;
    changed.SetApprovedByName(request.approvedBy.c_str());
    const CString password = AskPassword(session, "Finalize password: ");
    RequireDone(UnderPassword([&] {
                    return kit->FinalizeControlNumberData(stored, changed, password, *key);
                }),
                request.number);
    // The version is read after finalizing, so it reflects the finalize just written.
    return kit->GetDatabaseVersion().str();
}

void DeleteControlNumber(const Session& session, const ControlNumberRequest& request) {
    CheckName("control number", request.number);
    const auto kit = OpenKitToChange(session, request.kitDatabase);
    // The record is read first and passed to the delete, so a record that changed meanwhile gives
    // result 2 instead of being deleted.
    const CVKUControlNumberData stored = RequireControlNumber(*kit, request.number);
    const CString password = AskPassword(session, "Password: ");
    RequireDone(UnderPassword([&] { return kit->DeleteControlNumberData(stored, password); }),
                request.number);
}

void MakeKitKeyPair(const KitKeyPairRequest& request) {
    try {
        // Only runtime_error from key generation becomes a UsageError; other exceptions pass
        // through.
        kxv::kit::GenerateKitKeyPair(request.privateKey, request.publicKey);
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
}

std::string RevokeKitKey(const KitRevokeKeyRequest& request) {
    const std::unique_ptr<kxv::kit::KitSigningKey> signer =
        SigningKey(SigningKeyPath(request.signingKey, "revoking a key signs the revocation"));
    try {
        // The revoked key's id comes from WriteKitKeyRevocation; a runtime_error while writing
        // becomes a UsageError.
        return kxv::kit::WriteKitKeyRevocation(request.publicKey, *signer, request.out);
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
}

bool MakeProductInsertReport(const Session& /*session*/, const KitReportRequest& request) {
    CheckName("control number", request.number);
    // The report files are checked before the database is opened, so a bad output path fails
    // without any database access.
    CheckReportFiles(request.out, request.pdf);
    const auto kit = OpenKit(KitDatabasePath(request.kitDatabase), true);
    // Only a final control number gets a product insert; a draft is refused before any template is
    // looked up.
    if (!RequireControlNumber(*kit, request.number).IsFinalizedControlNumber()) {
        throw UsageError("control number \"" + request.number +
                         "\" is a draft; only a final control number has a product insert");
    }
    const CString name =
        request.templateName.empty() ? kInsertTemplate : request.templateName.c_str();
    // False comes straight from the manager and means no report was made; it is not turned into an
    // error here.
    return kit->GenerateControlNumberProductInsertReport(TemplateFolder(request.templateDir), name,
                                                         request.number.c_str(), OutputOf(request));
}

bool MakeAllControlNumbersReport(const Session& /*session*/, const KitReportRequest& request) {
    CheckReportFiles(request.out, request.pdf);
    const auto kit = OpenKit(KitDatabasePath(request.kitDatabase), true);
    const CString name = request.templateName.empty() ? kAllTemplate : request.templateName.c_str();
    return kit->GenerateAllControlNumbersReport(TemplateFolder(request.templateDir), name,
                                                OutputOf(request));
}

std::vector<KitSpecification> ListKitSpecifications(const Session& /*session*/,
                                                    const KitSpecificationsRequest& request) {
    CheckName("specification name", request.name);
    const auto kit = OpenKit(KitDatabasePath(request.kitDatabase), true);
    // A given name is only validated; the list returned still holds every built-in specification.
    if (!request.name.empty()) {
        RequireBuiltInSpec(*kit, request.name);
    }
    std::vector<CString> names, retired;
    kit->GetSpecNameList(names);
    kit->GetNotSupportedSpecsNameList(retired);
    std::vector<KitSpecification> specifications;
    for (const CString& name : names) {
        // A name is marked unsupported when it also appears in the retired list: names {A, B} with
        // retired {B} give A supported and B not. A retired name missing from names is not listed.
        const bool old = std::find(retired.begin(), retired.end(), name) != retired.end();
        specifications.push_back({name.str(), !old});
    }
    return specifications;
}

void ShowKitSpecification(const Session& /*session*/, const KitSpecificationsRequest& request) {
    CheckName("specification name", request.name);
    const auto kit = OpenKit(KitDatabasePath(request.kitDatabase), true);
    // The name must be built in before anything is shown, so an unknown name is a UsageError
    // rather than an empty sheet.
    RequireBuiltInSpec(*kit, request.name);
    kit->ShowSpecs(request.name.c_str());
}

}  // namespace kxv::commands
