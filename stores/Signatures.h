// Electronic signatures of stored runs: who signed, in what meaning, when, and the SHA-256 of
// the run's stored rows at that moment, so that a signature cannot be moved to another run and
// a run changed after signing shows. Table of our own:
//   Signatures(Seq, RunKey "YYYY-MM-DDTHH:MM:SSZ", Run_Date_Time (the run's Date_Time as
//              stored), UserName, FullName, Meaning "reviewed"/"approved", Date_Time (ISO UTC),
//              Comment (NULL when none), RecordSha256)
// A signature is an entry of the audit trail too (run.sign), written in the same transaction;
// it carries the signature's Seq and the hash of its row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "stores/Accounts.h"

namespace kxv::accounts {

constexpr char kReviewed[] = "reviewed";
constexpr char kApproved[] = "approved";

struct Signature {
    long seq = 0;
    std::string runKey;
    std::string user;
    std::string fullName;
    std::string meaning;
    std::string time;  // ISO UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::optional<std::string> comment;
    std::string sha256;
    // Whether the run's rows still hash to sha256 (filled by the readers below).
    bool valid = false;

    // "Full Name — reviewed — 2026-12-12 14:05:09 UTC", and ", record changed after signing"
    // when the signature no longer holds.
    std::string Line() const;
};

// The table's CREATE TABLE text (the lab server derives its copy of the table from it).
constexpr char kCreateSignatureTable[] =
    "CREATE TABLE Signatures(Seq INTEGER PRIMARY KEY, RunKey TEXT NOT NULL, "
    "Run_Date_Time REAL NOT NULL, UserName TEXT NOT NULL, FullName TEXT NOT NULL, "
    "Meaning TEXT NOT NULL CHECK (Meaning IN ('reviewed', 'approved')), Date_Time TEXT "
    "NOT NULL, Comment TEXT, RecordSha256 TEXT NOT NULL)";

void CreateSignatureTable(CKXDatabase& database);

// The run's signatures, oldest first, each judged against the run's rows as they are now;
// none when the database has no signature table.
std::vector<Signature> ReadSignatures(CKXDatabase& database, const COleDateTime& run);
// Whether the run has an approval that still holds.
bool IsApproved(const std::vector<Signature>& signatures);

// What a signature is asked for.
struct SignRequest {
    COleDateTime run;         // the run's Date_Time as stored
    std::string runKey;       // its key
    std::string runOperator;  // the run's operator (OperatorName)
    std::string meaning;      // kReviewed or kApproved
    std::optional<std::string> comment;
};

// Signs the run as signer, who signed in (its account checked again inside the change).
// Refused, nothing written: a signer who is not a reviewer or administrator, the run's own
// operator, an "approved" without a "reviewed" that still holds by someone else, the same meaning
// twice by one signer, or a run without rows. Returns the signature stored.
Signature Sign(CKXDatabase& database, const Actor& signer, const SignRequest& request);

}  // namespace kxv::accounts
