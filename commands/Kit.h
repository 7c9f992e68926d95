// The validation kit utility: a control kit database, its control numbers taken from draft to
// final under the database's passwords and signed, the key pair that signs them, and the product
// insert and all-control-numbers reports. Every request names the kit database (kitDatabase,
// else the setting KXV_KIT_DB; neither is a UsageError) and is checked before it is opened: the
// names it gives as CheckName demands. The passwords of the kit database are asked through the
// session (prompts "Password: ", "Finalize password: "); a refused password, or a control number
// changed meanwhile by another, is a UsageError and nothing is written. After 5 wrong passwords
// in a row the kit database takes none for a while (KXV_KIT_LOCKOUT_SECONDS, default 900, twice
// as long after each further wrong one): a UsageError saying until when. Changes are the caller's
// (the actor caller.user and caller.reason name).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/Session.h"
#include "kitutility/CVKUControlNumberData.h"

namespace kxv::commands {

// The kit database option, else the setting KXV_KIT_DB; neither is a UsageError.
std::string KitDatabasePath(const std::string& option);

struct KitInitRequest {
    std::string kitDatabase;
    // A new password of the kit database, asked with the prompt: "Add/edit/delete password: ",
    // then "Finalize password: ". The front end takes care it was entered as meant.
    std::function<std::string(const std::string& prompt)> newPassword;
};

struct KitInitResult {
    std::string path;     // the kit database made
    std::string version;  // its database version
};

// Makes a new control kit database. A file at the path or no folder for it is a UsageError
// before any password is asked (nothing is made, no folder either); so is a finalize password
// that is the add/edit/delete password.
KitInitResult InitKit(const Session& session, const KitInitRequest& request);

struct KitRequest {
    std::string kitDatabase;
};

// Every control number of the kit database, newest first. Only reads.
std::vector<CVKUControlNumberData> ListKit(const Session& session, const KitRequest& request);

struct ControlNumberRequest {
    std::string kitDatabase;
    std::string number;
};

// The control number; none by that number is a UsageError. Only reads.
CVKUControlNumberData ReadControlNumber(const Session& session,
                                        const ControlNumberRequest& request);

struct AddControlNumberRequest {
    std::string kitDatabase;
    std::string number;
    std::string spec;     // a built-in specification
    std::string expires;  // YYYY-MM-DD, not passed
    std::string author;
    std::string approvedBy;
    std::string comments;
};

// Adds a draft control number with the add/edit/delete password. An empty number or one that
// exists, a specification that is not built in, a bad or passed date: a UsageError before the
// password is asked.
void AddControlNumber(const Session& session, const AddControlNumberRequest& request);

// The fields to change; those not given stay.
struct EditControlNumberRequest {
    std::string kitDatabase;
    std::string number;
    std::optional<std::string> newNumber;
    std::optional<std::string> spec;
    std::optional<std::string> expires;
    std::optional<std::string> author;
    std::optional<std::string> approvedBy;
    std::optional<std::string> comments;
};

struct EditControlNumberResult {
    std::string number;     // as it is now
    bool wasFinal = false;  // it was final: it is a draft again, to be finalized and signed anew
};

// Changes the fields given. A final control number needs the finalize password.
EditControlNumberResult EditControlNumber(const Session& session,
                                          const EditControlNumberRequest& request);

struct FinalizeControlNumberRequest {
    std::string kitDatabase;
    std::string number;
    std::string approvedBy;  // who approved it; must not be empty
    std::string signingKey;  // the private key; empty: the setting KXV_KIT_SIGNING_KEY
};

// Makes a draft final and signs it, with the finalize password; returns the kit database's
// version after. No key, no approver or a key that cannot be used is a UsageError before the
// kit database is opened; a number that is final already, before the password is asked.
std::string FinalizeControlNumber(const Session& session,
                                  const FinalizeControlNumberRequest& request);

// Deletes a control number (a final one needs the finalize password).
void DeleteControlNumber(const Session& session, const ControlNumberRequest& request);

struct KitKeyPairRequest {
    std::string privateKey;  // new file, readable by its owner only
    std::string publicKey;   // new file, for the instruments
};

// Makes the Ed25519 key pair that signs final control numbers; a file that cannot be made is a
// UsageError.
void MakeKitKeyPair(const KitKeyPairRequest& request);

struct KitRevokeKeyRequest {
    std::string publicKey;   // the key revoked
    std::string out;         // new file, for the instruments' trusted kit keys folder
    std::string signingKey;  // the key itself or another trusted one; empty: KXV_KIT_SIGNING_KEY
};

// Writes a revocation of a kit key; returns the revoked key's id. No signing key, a key that
// cannot be used or a file that cannot be made is a UsageError.
std::string RevokeKitKey(const KitRevokeKeyRequest& request);

struct KitReportRequest {
    std::string kitDatabase;
    std::string number;        // the control number of a product insert
    std::string templateDir;   // empty: the setting KXV_TEMPLATE_DIR, else the program's folder
    std::string templateName;  // without .xltx; empty: the report's own template
    std::string out;           // where the workbook goes; empty: the report folder
    std::string pdf;           // where the report sheet's PDF goes; empty: none
};

// The product insert of a final control number (a draft is a UsageError), made through the UI
// host installed; its files are checked (CheckReportFiles) before the kit database is opened.
// False: the report was not made.
bool MakeProductInsertReport(const Session& session, const KitReportRequest& request);
// The report of all control numbers, the same way.
bool MakeAllControlNumbersReport(const Session& session, const KitReportRequest& request);

struct KitSpecificationsRequest {
    std::string kitDatabase;
    std::string name;  // one specification; empty: all
};

struct KitSpecification {
    std::string name;
    bool supported = true;  // false: retired, no longer offered for new kits
};

// The specifications a kit may name. A name given must be one of them (a UsageError
// otherwise). Only reads.
std::vector<KitSpecification> ListKitSpecifications(const Session& session,
                                                    const KitSpecificationsRequest& request);
// Shows the specifications sheet of the specification named, through the UI host installed
// (one that shows windows).
void ShowKitSpecification(const Session& session, const KitSpecificationsRequest& request);

}  // namespace kxv::commands
