// Electronic signatures of stored runs: who signed, in what meaning, when, and the SHA-256 of
// the run's stored rows at that moment, so that a signature cannot be moved to another run and
// a run changed after signing shows. Table of our own:
//   Signatures(Seq, RunKey "YYYY-MM-DDTHH:MM:SSZ", Run_Date_Time (the run's Date_Time as
//              stored), UserName, FullName, Meaning "reviewed"/"approved"/"rejected",
//              Date_Time (ISO UTC), Comment (NULL when none), RecordSha256)
// A signature is an entry of the audit trail too (run.sign), written in the same transaction;
// it carries the signature's Seq and the hash of its row.
//
// The rules, for people rather than accounts (one person may hold two accounts; a person is
// an account and a full name, and two signatures are by one person when either is the same,
// full names trimmed and in any letter case):
// - Only reviewers sign; administrators administer.
// - No one signs a run they performed: the run's operator, when an account, is the person of
//   that account.
// - A run is decided by an approval or a rejection. An approval needs a review by another
//   person; a rejection does not. Once a decision holds, the run is neither approved nor
//   rejected again (a rejected run is run again); a decision that no longer holds (the run
//   changed after signing) leaves the run undecided.
// - A rejection, and an approval of a run that did not pass, need a comment.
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
constexpr char kRejected[] = "rejected";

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
    "Meaning TEXT NOT NULL CHECK (Meaning IN ('reviewed', 'approved', 'rejected')), "
    "Date_Time TEXT NOT NULL, Comment TEXT, RecordSha256 TEXT NOT NULL)";

// Creates the table, or rebuilds one that takes no rejections, keeping its rows and numbers.
// For a database opened for writing, inside its set-up transaction.
void CreateSignatureTable(CKXDatabase& database);

// The run's signatures, oldest first, each judged against the run's rows as they are now;
// none when the database has no signature table.
std::vector<Signature> ReadSignatures(CKXDatabase& database, const COleDateTime& run);
// The run's decision that still holds: kApproved, kRejected, or empty when it has none.
std::string Decision(const std::vector<Signature>& signatures);

// What a signature is asked for.
struct SignRequest {
    COleDateTime run;         // the run's Date_Time as stored
    std::string runKey;       // its key
    std::string runOperator;  // the run's operator (OperatorName)
    bool runPassed = false;   // the run's overall verdict (false for a failed or aborted run)
    std::string meaning;      // kReviewed, kApproved or kRejected
    std::optional<std::string> comment;
};

// Signs the run as signer, who signed in (its account checked again inside the change).
// Refused, no signature written, the refusal an audit entry (signature.refused: who, the
// meaning, why) in a transaction of its own: a signer who is not a reviewer, the person who
// performed the run, an approval without a review that still holds by another person, an approval
// or rejection of a decided run, a rejection or an approval of a run that did not pass without a
// comment, the same meaning twice by one signer, or a run without rows. Returns the signature
// stored.
Signature Sign(CKXDatabase& database, const Actor& signer, const SignRequest& request);

}  // namespace kxv::accounts
