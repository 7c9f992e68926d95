// kxv kit: the validation kit utility. Makes a control kit database, takes its control numbers
// from draft to final under the database's passwords, and makes the product insert and the
// all-control-numbers reports. Passwords are read from the terminal without echo, or from
// standard input, one a line; never from the command line.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/PasswordInput.h"
#include "app/QtSession.h"
#include "app/ReportFiles.h"
#include "commands/Names.h"
#include "kitutility/CValidationKitUtilityMgr.h"
#include "kitutility/ControlKitDatabase.h"
#include "kitutility/KitSignatures.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/ComError.h"
#include "platform/ui/ConsoleHost.h"
#include "platform/ui/QtHost.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"

namespace kxv::app {

namespace {

constexpr char kInsertTemplate[] = "KXControlNumberProductInsert_Report";
constexpr char kAllTemplate[] = "KXAllControlNumbers_Report";

struct KitOptions {
    ActorOptions actor;
    std::string kitDb;
    std::string number;
    std::string newNumber;
    std::string spec;
    std::string author;
    std::string approvedBy;
    std::string comments;
    std::string expires;
    std::string templateDir;
    std::string templateName;
    std::string out;  // the reports' --out and --pdf
    std::string pdf;
    std::string signingKey;
    std::string privateKey;
    std::string publicKey;
    bool json = false;
    bool gui = false;
    // Which of the editable fields were given.
    CLI::Option* newNumberOption = nullptr;
    CLI::Option* specOption = nullptr;
    CLI::Option* authorOption = nullptr;
    CLI::Option* approvedByOption = nullptr;
    CLI::Option* commentsOption = nullptr;
    CLI::Option* expiresOption = nullptr;
};

std::string KitDatabasePath(const KitOptions& options) {
    const std::string path =
        options.kitDb.empty() ? kxv::GetSetting("KXV_KIT_DB").str() : options.kitDb;
    if (path.empty()) {
        throw UsageError("no control kit database: give --kit-db PATH or set KXV_KIT_DB");
    }
    return path;
}

// One password line. On a terminal the typing is not echoed.
CString ReadPassword(const std::string& prompt) {
    return CString(ReadAccountPassword(prompt));
}

// A new password: not empty, and entered twice alike. The second entry is read whether or not
// standard input is a terminal, so piped lines and typing give the same answers.
CString ReadNewPassword(const std::string& prompt) {
    const CString password = ReadPassword(prompt);
    if (password.IsEmpty()) {
        throw UsageError("a password must not be empty");
    }
    if (ReadPassword("Again: ") != password) {
        throw UsageError("the two entries differ; nothing was made");
    }
    return password;
}

// The operator of a kit change, as the options give it.
CKXDatabase::Operator KitOperator(const KitOptions& options) {
    return NamedActor(options.actor).AsOperator();
}

// The kit database at path; readOnly for the commands that only read, which then also read a
// file they cannot write. Changes through it are who's.
std::unique_ptr<CValidationKitUtilityMgr> OpenKit(const std::string& path, bool readOnly = false,
                                                  const CKXDatabase::Operator& who = {}) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw UsageError("no control kit database at " + path + " (kxv kit init makes one)");
    }
    try {
        if (readOnly) {
            return std::make_unique<CValidationKitUtilityMgr>(CString(path),
                                                              CValidationKitUtilityMgr::ReadOnly{});
        }
        return std::make_unique<CValidationKitUtilityMgr>(CString(path), false, who);
    } catch (int) {
        throw UsageError(path + " is not a control kit database (its identity is not VKU-100)");
    }
}

COleDateTime ParseDate(const std::string& text) {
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
    CVKUControlNumberData data;
    if (!kit.GetControlNumberData(number.c_str(), data)) {
        throw UsageError("no control number \"" + number + "\"");
    }
    return data;
}

std::string StatusText(const CVKUControlNumberData& data) {
    CString text = "Unknown";
    data.FormDisplayedTextForCurrentStatus(text);
    return text.str();
}

std::string DateText(const COleDateTime& date) {
    return date.GetStatus() == COleDateTime::null
               ? "NA"
               : date.Format(CKaxUtility::GetUniversalDateDisplayFormat()).str();
}

std::string LocalDateTimeText(const COleDateTime& utc) {
    return utc.GetStatus() == COleDateTime::null
               ? "NA"
               : CKaxUtility::GetLocalTime(utc)
                     .Format(CKaxUtility::GetUniversalDateTimeDisplayFormat())
                     .str();
}

nlohmann::json ToJson(const CVKUControlNumberData& data) {
    return {{"control_number", data.GetControlNumber().str()},
            {"specification", data.GetSpecification().str()},
            {"status", StatusText(data)},
            {"author", data.GetAuthorName().str()},
            {"approved_by", data.GetApprovedByName().str()},
            {"comments", data.GetComments().str()},
            {"expires", DateText(data.GetExpirationDate())},
            {"date", LocalDateTimeText(data.GetControlNumberDate())}};
}

// The outcome of a changing operation as the operator reads it; refusals are bad input.
int Report(long result, const std::string& done, const std::string& number) {
    switch (result) {
        case 1:
            std::cout << done << "\n";
            return kExitSuccess;
        case 2:
            throw UsageError("control number \"" + number +
                             "\" was changed or deleted meanwhile; nothing was written");
        default:
            throw UsageError("the password is not accepted; nothing was written");
    }
}

int RunInit(const KitOptions& options) {
    const std::string path = KitDatabasePath(options);
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        throw UsageError(path + " exists already; kxv kit init never replaces a file");
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        throw UsageError("there is no folder " + folder.string() +
                         "; kxv kit init makes no folders");
    }
    const CString addPassword = ReadNewPassword("Add/edit/delete password: ");
    const CString finalizePassword = ReadNewPassword("Finalize password: ");
    if (finalizePassword == addPassword) {
        // The finalize password must be one the add/edit/delete password does not open.
        throw UsageError("the finalize password must differ from the add/edit/delete password");
    }
    kxv::kit::CreateControlKitDatabase(CString(path), addPassword, finalizePassword,
                                       KitOperator(options));
    const auto kit = OpenKit(path);
    std::cout << "Created control kit database " << path << " (VKU-100, version "
              << kit->GetDatabaseVersion() << ")\n";
    return kExitSuccess;
}

int RunList(const KitOptions& options) {
    const auto kit = OpenKit(KitDatabasePath(options), true);
    std::vector<CVKUControlNumberData> all;
    kit->GetAllControlNumbersData(all);
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const CVKUControlNumberData& data : all) {
            list.push_back(ToJson(data));
        }
        std::cout << JsonText(list) << "\n";
        return kExitSuccess;
    }
    std::cout << std::left << std::setw(20) << "Control Number" << std::setw(14) << "Specification"
              << std::setw(8) << "Status" << std::setw(12) << "Expires" << std::setw(20) << "Author"
              << "Date\n";
    for (const CVKUControlNumberData& data : all) {
        std::cout << std::setw(20) << data.GetControlNumber().str() << std::setw(14)
                  << data.GetSpecification().str() << std::setw(8) << StatusText(data)
                  << std::setw(12) << DateText(data.GetExpirationDate()) << std::setw(20)
                  << data.GetAuthorName().str() << LocalDateTimeText(data.GetControlNumberDate())
                  << "\n";
    }
    return kExitSuccess;
}

int RunShow(const KitOptions& options) {
    const auto kit = OpenKit(KitDatabasePath(options), true);
    const nlohmann::json data = ToJson(RequireControlNumber(*kit, options.number));
    if (options.json) {
        std::cout << JsonText(data) << "\n";
        return kExitSuccess;
    }
    const std::pair<const char*, const char*> fields[] = {{"Control Number", "control_number"},
                                                          {"Specification", "specification"},
                                                          {"Status", "status"},
                                                          {"Author", "author"},
                                                          {"Approved By", "approved_by"},
                                                          {"Comments", "comments"},
                                                          {"Expires", "expires"},
                                                          {"Date", "date"}};
    for (const auto& [label, key] : fields) {
        std::cout << std::left << std::setw(16) << (std::string(label) + ":")
                  << data[key].get<std::string>() << "\n";
    }
    return kExitSuccess;
}

int RunAdd(const KitOptions& options) {
    const auto kit = OpenKit(KitDatabasePath(options), false, KitOperator(options));
    if (options.number.empty()) {
        throw UsageError("a control number must not be empty");
    }
    if (kit->IsControlNumberAlreadyExists(options.number.c_str())) {
        throw UsageError("control number \"" + options.number + "\" exists already");
    }
    RequireBuiltInSpec(*kit, options.spec);
    const COleDateTime expiration = ParseDate(options.expires);
    // As for a control number added to the validation database: a kit is made to be used.
    if (!CKaxUtility::IsExpirationDateOK(expiration)) {
        throw UsageError("expiration date " + options.expires + " has passed");
    }
    const CVKUControlNumberData data(
        options.number.c_str(), options.spec.c_str(), options.author.c_str(),
        options.approvedBy.c_str(), options.comments.c_str(), expiration,
        CKaxUtility::GetCurrentGMTDateTime(), CVKUControlNumberData::eDraft);
    const CString password = ReadPassword("Password: ");
    bool added = false;
    try {
        added = kit->AddControlNumberData(data, password);
    } catch (const _com_error& error) {
        // Another process added the same number since it was checked above.
        if (error.Error() == DB_E_INTEGRITYVIOLATION &&
            kit->IsControlNumberAlreadyExists(options.number.c_str())) {
            throw UsageError("control number \"" + options.number + "\" exists already");
        }
        throw;
    }
    return Report(added ? 1 : 0, "Added control number " + options.number + " as a draft",
                  options.number);
}

int RunEdit(const KitOptions& options) {
    const auto kit = OpenKit(KitDatabasePath(options), false, KitOperator(options));
    const CVKUControlNumberData stored = RequireControlNumber(*kit, options.number);
    CVKUControlNumberData changed = stored;
    if (options.newNumberOption->count() > 0) {
        if (options.newNumber.empty()) {
            throw UsageError("a control number must not be empty");
        }
        if (options.newNumber != options.number &&
            kit->IsControlNumberAlreadyExists(options.newNumber.c_str())) {
            throw UsageError("control number \"" + options.newNumber + "\" exists already");
        }
        changed.SetControlNumber(options.newNumber.c_str());
    }
    if (options.specOption->count() > 0) {
        RequireBuiltInSpec(*kit, options.spec);
        changed.SetSpecification(options.spec.c_str());
    }
    if (options.authorOption->count() > 0) {
        changed.SetAuthorName(options.author.c_str());
    }
    if (options.approvedByOption->count() > 0) {
        changed.SetApprovedByName(options.approvedBy.c_str());
    }
    if (options.commentsOption->count() > 0) {
        changed.SetComments(options.comments.c_str());
    }
    if (options.expiresOption->count() > 0) {
        changed.SetExpirationDate(ParseDate(options.expires));
    }
    const CString password = ReadPassword("Password: ");
    return Report(kit->EditControlNumberData(stored, changed, password),
                  "Changed control number " + changed.GetControlNumber().str() +
                      (stored.IsFinalizedControlNumber()
                           ? "; it is a draft again, to be finalized and signed anew"
                           : ""),
                  options.number);
}

int RunFinalize(const KitOptions& options) {
    const std::string keyPath = options.signingKey.empty()
                                    ? kxv::GetSetting("KXV_KIT_SIGNING_KEY").str()
                                    : options.signingKey;
    if (keyPath.empty()) {
        throw UsageError(
            "finalizing signs the control number: give --signing-key FILE or set "
            "KXV_KIT_SIGNING_KEY (kxv kit keygen makes a key pair)");
    }
    if (options.approvedBy.empty()) {
        throw UsageError("--approved-by must name who approved the control number");
    }
    std::unique_ptr<kxv::kit::KitSigningKey> key;
    try {
        key = std::make_unique<kxv::kit::KitSigningKey>(keyPath);
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
    const auto kit = OpenKit(KitDatabasePath(options), false, KitOperator(options));
    const CVKUControlNumberData stored = RequireControlNumber(*kit, options.number);
    if (stored.IsFinalizedControlNumber()) {
        throw UsageError("control number \"" + options.number + "\" is final already");
    }
    CVKUControlNumberData changed = stored;
    changed.SetApprovedByName(options.approvedBy.c_str());
    const CString password = ReadPassword("Finalize password: ");
    const long result = kit->FinalizeControlNumberData(stored, changed, password, *key);
    return Report(result,
                  "Finalized and signed control number " + options.number + "; database version " +
                      (result == 1 ? kit->GetDatabaseVersion().str() : std::string()),
                  options.number);
}

int RunKeygen(const KitOptions& options) {
    try {
        kxv::kit::GenerateKitKeyPair(options.privateKey, options.publicKey);
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
    std::cout << "Made the signing key " << options.privateKey << " (keep it private) and the "
              << "public key " << options.publicKey << " (give it to the instruments)\n";
    return kExitSuccess;
}

int RunDelete(const KitOptions& options) {
    const auto kit = OpenKit(KitDatabasePath(options), false, KitOperator(options));
    const CVKUControlNumberData stored = RequireControlNumber(*kit, options.number);
    const CString password = ReadPassword("Password: ");
    return Report(kit->DeleteControlNumberData(stored, password),
                  "Deleted control number " + options.number, options.number);
}

// --template-dir, else the setting KXV_TEMPLATE_DIR, else the program's own folder; with its
// trailing slash, as the report joins folder and name without one.
CString TemplateFolder(const KitOptions& options) {
    std::string folder = options.templateDir;
    if (folder.empty()) {
        folder = kxv::GetSetting("KXV_TEMPLATE_DIR").str();
    }
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    }
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return CString(folder);
}

// Where a kit report goes; the files are checked before the kit database is opened.
CValidationKitUtilityMgr::ReportOutput ReportOutputOf(const KitOptions& options) {
    CheckReportFiles(options.out, options.pdf);
    return {options.out.c_str(), options.pdf.c_str()};
}

void SayPdfSaved(const KitOptions& options) {
    if (!options.pdf.empty()) {
        std::cout << "The report's PDF was saved to " << options.pdf << "\n";
    }
}

int RunInsertReport(const KitOptions& options) {
    const CValidationKitUtilityMgr::ReportOutput output = ReportOutputOf(options);
    const auto kit = OpenKit(KitDatabasePath(options), true);
    if (!RequireControlNumber(*kit, options.number).IsFinalizedControlNumber()) {
        throw UsageError("control number \"" + options.number +
                         "\" is a draft; only a final control number has a product insert");
    }
    kxv::ui::ConsoleHost host;
    const kxv::ui::ScopedHost installed(host);
    const CString name =
        options.templateName.empty() ? kInsertTemplate : options.templateName.c_str();
    if (!kit->GenerateControlNumberProductInsertReport(TemplateFolder(options), name,
                                                       options.number.c_str(), output)) {
        std::cerr << "kxv: the product insert of " << options.number << " was not made\n";
        return kExitFailure;
    }
    SayPdfSaved(options);
    return kExitSuccess;
}

int RunAllReport(const KitOptions& options) {
    const CValidationKitUtilityMgr::ReportOutput output = ReportOutputOf(options);
    const auto kit = OpenKit(KitDatabasePath(options), true);
    kxv::ui::ConsoleHost host;
    const kxv::ui::ScopedHost installed(host);
    const CString name = options.templateName.empty() ? kAllTemplate : options.templateName.c_str();
    if (!kit->GenerateAllControlNumbersReport(TemplateFolder(options), name, output)) {
        std::cerr << "kxv: the report of all control numbers was not made\n";
        return kExitFailure;
    }
    SayPdfSaved(options);
    return kExitSuccess;
}

int RunSpecs(const KitOptions& options) {
    const auto kit = OpenKit(KitDatabasePath(options), true);
    std::vector<CString> names, retired;
    kit->GetSpecNameList(names);
    kit->GetNotSupportedSpecsNameList(retired);
    if (options.spec.empty()) {
        if (options.json) {
            nlohmann::json list = nlohmann::json::array();
            for (const CString& name : names) {
                const bool old = std::find(retired.begin(), retired.end(), name) != retired.end();
                list.push_back({{"name", name.str()}, {"supported", !old}});
            }
            std::cout << JsonText(list) << "\n";
            return kExitSuccess;
        }
        std::cout << std::left << std::setw(16) << "Specification"
                  << "Supported\n";
        for (const CString& name : names) {
            const bool old = std::find(retired.begin(), retired.end(), name) != retired.end();
            std::cout << std::setw(16) << name.str() << (old ? "no" : "yes") << "\n";
        }
        return kExitSuccess;
    }
    RequireBuiltInSpec(*kit, options.spec);
    if (!options.gui) {
        throw UsageError("kxv kit specs NAME shows the specifications sheet: add --gui");
    }
    if (!HasDisplay()) {
        std::cerr << NoDisplayMessage() << "\n";
        return kExitFailure;
    }
    const QtSession session;
    kxv::ui::QtHost host;
    const kxv::ui::ScopedHost installed(host);
    kit->ShowSpecs(options.spec.c_str());
    return kExitSuccess;
}

}  // namespace

Command KitCommand() {
    return {
        "kit", "The validation kit utility: a control kit database and its control numbers",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<KitOptions>();
            sub.require_subcommand(1);
            sub.footer(
                "The control kit database is --kit-db PATH or the setting KXV_KIT_DB. Passwords "
                "are asked for on the terminal (not echoed) or read from standard input, one a "
                "line (init: each new password, then its confirmation); never given as options. "
                "A final control number is edited or deleted only with the finalize password. A "
                "refused password or a control number changed meanwhile ends with one line on "
                "stderr and exit code 2.");
            const auto database = [options](CLI::App* command) {
                command->add_option("--kit-db", options->kitDb,
                                    "Control kit database (default: KXV_KIT_DB)");
            };
            const auto json = [options](CLI::App* command) {
                command->add_flag("--json", options->json, "Print JSON");
            };
            const auto number = [options](CLI::App* command) {
                command->add_option("NUMBER", options->number, "Control number")->required();
            };
            const auto reportTemplate = [options](CLI::App* command) {
                command->add_option("--template-dir", options->templateDir,
                                    "Folder of the templates (default: KXV_TEMPLATE_DIR, else the "
                                    "program's folder)");
                command->add_option("--template", options->templateName,
                                    "Template name without .xltx");
                command->add_option("--out", options->out,
                                    "Save the workbook here (default: the report folder, "
                                    "KXV_REPORT_DIR)");
                command->add_option("--pdf", options->pdf, "Keep the report sheet as a PDF here");
            };

            CLI::App* init = sub.add_subcommand(
                "init",
                "Make a new control kit database; asks for the add/edit/delete password "
                "and the finalize password, each twice");
            database(init);
            CLI::App* list = sub.add_subcommand("list", "List every control number, newest first");
            database(list);
            json(list);
            CLI::App* show = sub.add_subcommand("show", "Show one control number");
            number(show);
            database(show);
            json(show);

            CLI::App* add = sub.add_subcommand("add", "Add a draft control number");
            database(add);
            add->add_option("--number", options->number, "Control number")->required();
            add->add_option("--spec", options->spec, "Built-in specification name (kxv kit specs)")
                ->required();
            add->add_option("--expires", options->expires, "Expiration date, YYYY-MM-DD")
                ->required();
            add->add_option("--author", options->author, "Author");
            add->add_option("--approved-by", options->approvedBy, "Approved by");
            add->add_option("--comments", options->comments, "Comments");

            CLI::App* edit = sub.add_subcommand(
                "edit",
                "Change the fields given of a control number (a final one needs the finalize "
                "password, and becomes a draft to be finalized anew)");
            number(edit);
            database(edit);
            options->newNumberOption =
                edit->add_option("--number", options->newNumber, "New control number");
            options->specOption = edit->add_option("--spec", options->spec, "Specification name");
            options->expiresOption =
                edit->add_option("--expires", options->expires, "Expiration date, YYYY-MM-DD");
            options->authorOption = edit->add_option("--author", options->author, "Author");
            options->approvedByOption =
                edit->add_option("--approved-by", options->approvedBy, "Approved by");
            options->commentsOption = edit->add_option("--comments", options->comments, "Comments");

            CLI::App* finalize = sub.add_subcommand(
                "finalize", "Make a draft final and sign it; needs the finalize password");
            number(finalize);
            database(finalize);
            finalize->add_option("--approved-by", options->approvedBy, "Who approved it")
                ->required();
            finalize->add_option("--signing-key", options->signingKey,
                                 "Private key from kxv kit keygen (default: KXV_KIT_SIGNING_KEY)");
            CLI::App* keygen = sub.add_subcommand(
                "keygen", "Make the Ed25519 key pair that signs final control numbers");
            keygen->add_option("--private", options->privateKey, "New private key file (0600)")
                ->required();
            keygen->add_option("--public", options->publicKey, "New public key file")->required();
            CLI::App* remove = sub.add_subcommand(
                "delete", "Delete a control number (a final one needs the finalize password)");
            number(remove);
            database(remove);

            CLI::App* insert =
                sub.add_subcommand("insert-report", "The product insert of a final control number");
            number(insert);
            database(insert);
            reportTemplate(insert);
            CLI::App* all = sub.add_subcommand("all-report", "The report of all control numbers");
            database(all);
            reportTemplate(all);

            for (CLI::App* changing : {init, add, edit, finalize, remove}) {
                AddAuditOptions(*changing, options->actor);
            }

            CLI::App* specs = sub.add_subcommand(
                "specs", "List the specifications a kit may name, or show one (--gui)");
            specs->add_option("NAME", options->spec, "Specification to show");
            specs->add_flag("--gui", options->gui, "Show the specifications sheet on the desktop");
            database(specs);
            json(specs);

            return [=]() -> int {
                CheckName("control number", options->number);
                CheckName("control number", options->newNumber);
                CheckName("specification name", options->spec);
                CheckName("author", options->author);
                CheckName("approver", options->approvedBy);
                CheckName("comments", options->comments);
                const std::vector<std::pair<CLI::App*, int (*)(const KitOptions&)>> runners = {
                    {init, RunInit},     {list, RunList},           {show, RunShow},
                    {add, RunAdd},       {edit, RunEdit},           {finalize, RunFinalize},
                    {remove, RunDelete}, {insert, RunInsertReport}, {all, RunAllReport},
                    {specs, RunSpecs},   {keygen, RunKeygen}};
                for (const auto& [command, run] : runners) {
                    if (command->parsed()) {
                        return run(*options);
                    }
                }
                return kExitBadInput;
            };
        }};
}

}  // namespace kxv::app
