// kxv kit: the validation kit utility. Makes a control kit database, takes its control numbers
// from draft to final under the database's passwords, and makes the product insert and the
// all-control-numbers reports. Passwords are read from the terminal without echo, or from
// standard input, one a line; never from the command line.

#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/PasswordInput.h"
#include "app/QtSession.h"
#include "commands/Kit.h"
#include "kitutility/CVKUControlNumberData.h"
#include "platform/ui/ConsoleHost.h"
#include "platform/ui/QtHost.h"
#include "platform/utility/CKaxUtility.h"

namespace kxv::app {

namespace {

// One set of fields serves every kit subcommand, and each subcommand binds only the options it
// takes. publicKey is filled by keygen --public and by revoke-key --key. signingKey is filled by
// finalize and by revoke-key.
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
    std::string revocation;  // revoke-key's --out
    bool json = false;
    bool gui = false;
    // Which of the editable fields were given.
    CLI::Option* newNumberOption = nullptr;
    // These are set only while edit is built, so they stay null for every other subcommand. Only
    // RunEdit reads them.
    CLI::Option* specOption = nullptr;
    CLI::Option* authorOption = nullptr;
    CLI::Option* approvedByOption = nullptr;
    CLI::Option* commentsOption = nullptr;
    CLI::Option* expiresOption = nullptr;
};

// One password line. On a terminal the typing is not echoed.
CString ReadPassword(const std::string& prompt) {
    return CString(ReadAccountPassword(prompt));
}

// A new password: not empty, and entered twice alike. The second entry is read whether or not
// standard input is a terminal, so piped lines and typing give the same answers.
std::string ReadNewPassword(const std::string& prompt) {
    const CString password = ReadPassword(prompt);
    // An empty first entry is refused before the confirmation is read. With piped input, the
    // confirmation line is then not consumed.
    if (password.IsEmpty()) {
        throw UsageError("a password must not be empty");
    }
    // The two CStrings are compared, and a mismatch throws UsageError instead of returning a
    // password.
    if (ReadPassword("Again: ") != password) {
        throw UsageError("the two entries differ; nothing was made");
    }
    return password.str();
}

// The session of a kit command: the caller its options name, the kit database's passwords read
// from the terminal. The kit commands do not touch the validation database.
Session KitSession(const KitOptions& options) {
    // The empty path leaves the validation database out. options.actor is filled from audit
    // options only for the subcommands that change the kit database.
    return MakeSession("", options.actor);
}

std::string StatusText(const CVKUControlNumberData& data) {
    // Unknown is the starting text that is handed by reference to
    // FormDisplayedTextForCurrentStatus.
    CString text = "Unknown";
    data.FormDisplayedTextForCurrentStatus(text);
    return text.str();
}

std::string DateText(const COleDateTime& date) {
    // A null date prints NA, so an unset expiration still fills its column. Other dates use the
    // universal date format.
    return date.GetStatus() == COleDateTime::null
               ? "NA"
               : date.Format(CKaxUtility::GetUniversalDateDisplayFormat()).str();
}

std::string LocalDateTimeText(const COleDateTime& utc) {
    // The stored value is UTC and is converted to local time before formatting with the
    // date-and-time format. A null value prints NA.
    return utc.GetStatus() == COleDateTime::null
               ? "NA"
               : CKaxUtility::GetLocalTime(utc)
                     .Format(CKaxUtility::GetUniversalDateTimeDisplayFormat())
                     .str();
}

nlohmann::json ToJson(const CVKUControlNumberData& data) {
    // All eight values are strings. RunShow reads these same keys back with get<std::string>, so a
    // key renamed here must also be renamed in its fields table.
    return {{"control_number", data.GetControlNumber().str()},
            {"specification", data.GetSpecification().str()},
            {"status", StatusText(data)},
            {"author", data.GetAuthorName().str()},
            {"approved_by", data.GetApprovedByName().str()},
            {"comments", data.GetComments().str()},
            {"expires", DateText(data.GetExpirationDate())},
            {"date", LocalDateTimeText(data.GetControlNumberDate())}};
}

// The value of an option when it was given.
std::optional<std::string> Given(const CLI::Option* option, const std::string& value) {
    // Presence is judged by the option's count, not its value. For example, --comments "" gives an
    // engaged empty string, while leaving the option out gives nullopt. The pointer is
    // dereferenced, and only RunEdit calls this.
    return option->count() > 0 ? std::optional<std::string>(value) : std::nullopt;
}

int RunInit(const KitOptions& options) {
    const kxv::commands::KitInitResult made =
        kxv::commands::InitKit(KitSession(options), {options.kitDb, ReadNewPassword});
    std::cout << "Created control kit database " << made.path << " (VKU-100, version "
              << made.version << ")\n";
    return kExitSuccess;
}

int RunList(const KitOptions& options) {
    const std::vector<CVKUControlNumberData> all =
        kxv::commands::ListKit(KitSession(options), {options.kitDb});
    if (options.json) {
        // The JSON output is an array even when the database holds no control numbers.
        nlohmann::json list = nlohmann::json::array();
        for (const CVKUControlNumberData& data : all) {
            list.push_back(ToJson(data));
        }
        std::cout << JsonText(list) << "\n";
        return kExitSuccess;
    }
    // std::left stays set on std::cout for the rows below. The columns are 20, 14, 8, 12 and 20
    // characters wide, and the date comes last unpadded. A value as wide as its column or wider
    // leaves no space before the next one.
    std::cout << std::left << std::setw(20) << "Control Number" << std::setw(14) << "Specification"
              << std::setw(8) << "Status" << std::setw(12) << "Expires" << std::setw(20) << "Author"
              << "Date\n";
    // Rows come in the order ListKit returned them.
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
    // The record becomes the JSON object first, so the text form below prints exactly the strings
    // the --json form holds.
    const nlohmann::json data = ToJson(
        kxv::commands::ReadControlNumber(KitSession(options), {options.kitDb, options.number}));
    if (options.json) {
        std::cout << JsonText(data) << "\n";
        return kExitSuccess;
    }
    // Pairs of label and JSON key, in print order. Each label is padded to 16 characters, colon
    // included.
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
    // The arguments are spec, expires, author, approved-by and comments. Spec and expires are
    // required. The other three are passed as empty strings when not given.
    kxv::commands::AddControlNumber(KitSession(options),
                                    {options.kitDb, options.number, options.spec, options.expires,
                                     options.author, options.approvedBy, options.comments});
    std::cout << "Added control number " << options.number << " as a draft\n";
    return kExitSuccess;
}

int RunEdit(const KitOptions& options) {
    // Each editable field is passed as given or absent, so EditControlNumber can tell an untouched
    // field from one set to an empty value.
    const kxv::commands::EditControlNumberResult changed = kxv::commands::EditControlNumber(
        KitSession(options),
        {options.kitDb, options.number, Given(options.newNumberOption, options.newNumber),
         Given(options.specOption, options.spec), Given(options.expiresOption, options.expires),
         Given(options.authorOption, options.author),
         Given(options.approvedByOption, options.approvedBy),
         Given(options.commentsOption, options.comments)});
    // The message names the number EditControlNumber reports back, not the NUMBER argument. The
    // draft notice is added only when the number was final before.
    std::cout << "Changed control number " << changed.number
              << (changed.wasFinal ? "; it is a draft again, to be finalized and signed anew" : "")
              << "\n";
    return kExitSuccess;
}

int RunFinalize(const KitOptions& options) {
    // --approved-by is required. Without --signing-key an empty string is passed, and the help
    // names KXV_KIT_SIGNING_KEY as the default then.
    const std::string version = kxv::commands::FinalizeControlNumber(
        KitSession(options),
        {options.kitDb, options.number, options.approvedBy, options.signingKey});
    std::cout << "Finalized and signed control number " << options.number << "; database version "
              << version << "\n";
    return kExitSuccess;
}

int RunKeygen(const KitOptions& options) {
    // Key making opens no session, so no caller or kit password is involved here.
    kxv::commands::MakeKitKeyPair({options.privateKey, options.publicKey});
    std::cout << "Made the signing key " << options.privateKey << " (keep it private) and the "
              << "public key " << options.publicKey << " (give it to the instruments)\n";
    return kExitSuccess;
}

int RunRevokeKey(const KitOptions& options) {
    // Like keygen, this opens no session. The id returned names the revoked key in the message.
    const std::string keyId =
        kxv::commands::RevokeKitKey({options.publicKey, options.revocation, options.signingKey});
    std::cout << "Revoked the kit key " << keyId << " in " << options.revocation
              << " (put it into each instrument's trusted kit keys folder)\n";
    return kExitSuccess;
}

int RunDelete(const KitOptions& options) {
    kxv::commands::DeleteControlNumber(KitSession(options), {options.kitDb, options.number});
    std::cout << "Deleted control number " << options.number << "\n";
    return kExitSuccess;
}

kxv::commands::KitReportRequest ReportRequest(const KitOptions& options) {
    // Filled by position, so this order must match the member order of KitReportRequest. For
    // all-report the number stays empty, as that subcommand takes no NUMBER.
    return {options.kitDb,        options.number, options.templateDir,
            options.templateName, options.out,    options.pdf};
}

void SayPdfSaved(const KitOptions& options) {
    // An empty --pdf means no PDF was asked for, so nothing is printed.
    if (!options.pdf.empty()) {
        std::cout << "The report's PDF was saved to " << options.pdf << "\n";
    }
}

int RunInsertReport(const KitOptions& options) {
    const kxv::commands::KitReportRequest request = ReportRequest(options);
    // ScopedHost ties the console host's installation to this scope, which covers the report call.
    kxv::ui::ConsoleHost host;
    const kxv::ui::ScopedHost installed(host);
    // A report that was not made gives one line on stderr and kExitFailure. Only a made report
    // goes on to the PDF line.
    if (!kxv::commands::MakeProductInsertReport(KitSession(options), request)) {
        std::cerr << "kxv: the product insert of " << options.number << " was not made\n";
        return kExitFailure;
    }
    SayPdfSaved(options);
    return kExitSuccess;
}

int RunAllReport(const KitOptions& options) {
    const kxv::commands::KitReportRequest request = ReportRequest(options);
    kxv::ui::ConsoleHost host;
    const kxv::ui::ScopedHost installed(host);
    // Same pattern as the insert report: failure on stderr with kExitFailure, otherwise the PDF
    // line.
    if (!kxv::commands::MakeAllControlNumbersReport(KitSession(options), request)) {
        std::cerr << "kxv: the report of all control numbers was not made\n";
        return kExitFailure;
    }
    SayPdfSaved(options);
    return kExitSuccess;
}

int RunSpecs(const KitOptions& options) {
    const Session session = KitSession(options);
    const std::vector<kxv::commands::KitSpecification> specifications =
        kxv::commands::ListKitSpecifications(session, {options.kitDb, options.spec});
    // Without NAME the list is printed as JSON or as a two-column table, and --gui is ignored.
    if (options.spec.empty()) {
        if (options.json) {
            nlohmann::json list = nlohmann::json::array();
            for (const kxv::commands::KitSpecification& spec : specifications) {
                list.push_back({{"name", spec.name}, {"supported", spec.supported}});
            }
            std::cout << JsonText(list) << "\n";
            return kExitSuccess;
        }
        std::cout << std::left << std::setw(16) << "Specification"
                  << "Supported\n";
        for (const kxv::commands::KitSpecification& spec : specifications) {
            std::cout << std::setw(16) << spec.name << (spec.supported ? "yes" : "no") << "\n";
        }
        return kExitSuccess;
    }
    // With NAME the sheet can only be shown on the desktop, so leaving out --gui is a usage error.
    if (!options.gui) {
        throw UsageError("kxv kit specs NAME shows the specifications sheet: add --gui");
    }
    // Without a display the message goes to stderr, and the command fails before any Qt object is
    // made.
    if (!HasDisplay()) {
        std::cerr << NoDisplayMessage() << "\n";
        return kExitFailure;
    }
    // QtSession is made before the host. Locals are destroyed in reverse order, so it outlives the
    // host, which stays installed for ShowKitSpecification.
    const QtSession qt;
    kxv::ui::QtHost host;
    const kxv::ui::ScopedHost installed(host);
    kxv::commands::ShowKitSpecification(session, {options.kitDb, options.spec});
    return kExitSuccess;
}

}  // namespace

Command KitCommand() {
    return {
        "kit", "The validation kit utility: a control kit database and its control numbers",
        [](CLI::App& sub) -> Runner {
            // One KitOptions is shared by every subcommand and by the runner returned at the end.
            auto options = std::make_shared<KitOptions>();
            // Exactly one subcommand must be named on the command line.
            sub.require_subcommand(1);
            sub.footer(
                "The control kit database is --kit-db PATH or the setting KXV_KIT_DB. Passwords "
                "are asked for on the terminal (not echoed) or read from standard input, one a "
                "line (init: each new password, then its confirmation); never given as options. "
                "A final control number is edited or deleted only with the finalize password. A "
                "refused password or a control number changed meanwhile ends with one line on "
                "stderr and exit code 2. After 5 wrong passwords in a row the kit database takes "
                "none for 15 minutes (KXV_KIT_LOCKOUT_SECONDS), twice as long after each further "
                "wrong one.");
            // These helpers add the same option to several subcommands, all bound to the shared
            // options.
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
            // The two report subcommands share these options. Left empty, they fall back to the
            // defaults named in their help.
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
            // Here --number binds to number, the control number to add. Edit binds its --number to
            // newNumber instead, beside its positional NUMBER.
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
            // Each Option pointer is kept so RunEdit can ask whether that option was given on the
            // command line.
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
            CLI::App* revokeKey = sub.add_subcommand(
                "revoke-key",
                "Write a revocation of a kit key, signed by the key itself or another trusted "
                "key, for the instruments' trusted kit keys folder");
            revokeKey->add_option("--key", options->publicKey, "Public key file to revoke")
                ->required();
            // Revoke-key's --out fills revocation, not out, so it never reaches ReportRequest.
            revokeKey->add_option("--out", options->revocation, "New revocation file")->required();
            revokeKey->add_option("--signing-key", options->signingKey,
                                  "Private key that signs it (default: KXV_KIT_SIGNING_KEY)");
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

            // Only the subcommands that change the kit database get audit options. For list, show,
            // the reports and specs, options.actor keeps its defaults when KitSession builds the
            // session.
            for (CLI::App* changing : {init, add, edit, finalize, remove}) {
                AddAuditOptions(*changing, options->actor);
            }

            CLI::App* specs = sub.add_subcommand(
                "specs", "List the specifications a kit may name, or show one (--gui)");
            // NAME is optional and shares options->spec. RunSpecs passes it to
            // ListKitSpecifications and, when set, uses it to pick the sheet to show.
            specs->add_option("NAME", options->spec, "Specification to show");
            specs->add_flag("--gui", options->gui, "Show the specifications sheet on the desktop");
            database(specs);
            json(specs);

            // Captures by copy: the shared options pointer and the subcommand pointers, which
            // CLI11's parent app owns, stay usable after this setup returns.
            return [=]() -> int {
                // No callbacks are used here. After parsing, the runner asks each subcommand
                // whether it was parsed and runs the first match in this list.
                const std::vector<std::pair<CLI::App*, int (*)(const KitOptions&)>> runners = {
                    {init, RunInit},     {list, RunList},           {show, RunShow},
                    {add, RunAdd},       {edit, RunEdit},           {finalize, RunFinalize},
                    {remove, RunDelete}, {insert, RunInsertReport}, {all, RunAllReport},
                    {specs, RunSpecs},   {keygen, RunKeygen},       {revokeKey, RunRevokeKey}};
                for (const auto& [command, run] : runners) {
                    if (command->parsed()) {
                        return run(*options);
                    }
                }
                // kExitBadInput is returned when none of the listed subcommands was parsed.
                return kExitBadInput;
            };
        }};
}

}  // namespace kxv::app
