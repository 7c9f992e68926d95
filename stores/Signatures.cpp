// Electronic signatures of stored runs.
#include "stores/Signatures.h"

#include <strings.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/database/KXTblDataSet.h"
#include "stores/AccountsAudit.h"
#include "stores/AuditTrail.h"

namespace kxv::accounts {

namespace {

// The table's name, used for the existence checks, the sqlite_master look-up and the audit record
// state; the SQL texts below spell the name out themselves.
constexpr char kTable[] = "Signatures";

// User names are one whatever the letter case, as the accounts table keeps them.
bool SameUser(const std::string& a, const std::string& b) {
    // strcasecmp ignores letter case, so "OLGA" and "olga" count as one user; two empty names also
    // compare equal.
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Full names are one whatever the letter case and the spaces around them.
bool SameFullName(const std::string& a, const std::string& b) {
    CString left(a.c_str());
    CString right(b.c_str());
    left.Trim();
    right.Trim();
    // An empty full name never matches, not even another empty one, so two accounts without full
    // names are never taken for one person.
    return !left.IsEmpty() && strcasecmp(left.GetString(), right.GetString()) == 0;
}

// One person: the same account, or the same full name under another.
struct Person {
    std::string user;
    std::string fullName;

    // Either match is enough. For example, accounts "rita" and "rita2" whose full names are "Rita
    // Reviewer " and "rita reviewer" are one person.
    bool Is(const std::string& otherUser, const std::string& otherFullName) const {
        return SameUser(user, otherUser) || SameFullName(fullName, otherFullName);
    }
};

// Returns the run's rows oldest first, by Seq, with valid left false; ReadSignatures judges them
// afterwards. A database without the table gives an empty vector rather than a failing query.
std::vector<Signature> Stored(CKXDatabase& database, const COleDateTime& run) {
    std::vector<Signature> signatures;
    if (!database.IsTableExists(kTable)) {
        return signatures;
    }
    long seq = 0;
    CString key, user, fullName, meaning, time, comment, sha256;
    // The data set writes each row into the bound variables on every MoveNext, so each field is
    // copied into a fresh Signature inside the loop.
    CKXTblDataSet rows(database);
    rows.BindLongData("Seq", seq);
    rows.BindStringData("RunKey", key);
    rows.BindStringData("UserName", user);
    rows.BindStringData("FullName", fullName);
    rows.BindStringData("Meaning", meaning);
    rows.BindStringData("Date_Time", time);
    rows.BindStringData("RecordSha256", sha256);
    // A NULL comment reads as an empty text; the query tells the two apart.
    long hasComment = 0;
    // HasComment is computed by the query itself (Comment IS NOT NULL), giving 1 or 0 per row.
    rows.BindLongData("HasComment", hasComment);
    rows.BindStringData("Comment", comment);
    rows.Open(
        "select Seq, RunKey, UserName, FullName, Meaning, Date_Time, Comment, RecordSha256, "
        "Comment IS NOT NULL as HasComment from Signatures where Run_Date_Time = ? order by "
        "Seq",
        {run.m_dt});
    for (; !rows.IsEndOfFile(); rows.MoveNext()) {
        Signature signature;
        signature.seq = seq;
        signature.runKey = key.str();
        signature.user = user.str();
        signature.fullName = fullName.str();
        signature.meaning = meaning.str();
        signature.time = time.str();
        // Only a non-NULL comment fills the optional, so "no comment" stays nullopt while a stored
        // empty text stays "".
        if (hasComment != 0) {
            signature.comment = comment.str();
        }
        signature.sha256 = sha256.str();
        signatures.push_back(signature);
    }
    return signatures;
}

}  // namespace

// Only the exact 20-character form "YYYY-MM-DDTHH:MM:SSZ" is reshaped: the first 10 characters
// (the date), a space, the 8 characters after the 'T' (the time), then " UTC". Any other text is
// shown as stored.
std::string Signature::Line() const {
    std::string shown = time;
    if (shown.size() == 20 && shown[10] == 'T' && shown[19] == 'Z') {
        shown = shown.substr(0, 10) + " " + shown.substr(11, 8) + " UTC";
    }
    // The em-dash separators are what show and the reports print, and what the tests search for.
    return fullName + " \u2014 " + meaning + " \u2014 " + shown +
           (valid ? "" : ", record changed after signing");
}

void CreateSignatureTable(CKXDatabase& database) {
    if (database.IsTableExists(kTable)) {
        // A table made before rejections: rebuilt with the rows as they are, numbers and all.
        std::string layout;
        // The stored CREATE text tells whether the Meaning CHECK already admits 'rejected'. When
        // it does, the function returns at once, which also skips CREATE INDEX; that statement has
        // no IF NOT EXISTS and would fail a second time.
        database.ForEachRow("select sql from sqlite_master where type = 'table' and name = ?",
                            {CString(kTable)},
                            [&](const auto&, const std::vector<KXStoredValue>& values) {
                                layout = std::get<std::string>(values[0]);
                            });
        if (layout.find("'rejected'") != std::string::npos) {
            return;
        }
        // SQLite cannot change a CHECK constraint in place, so the table is renamed, made again
        // and refilled. Seq is copied explicitly so that the numbers audit entries refer to stay
        // the same. The old index goes with the renamed table and is dropped with it, which is why
        // the index is created again below.
        database.ExecuteSqlCommand("ALTER TABLE Signatures RENAME TO SignaturesBeforeRejections");
        database.ExecuteSqlCommand(kCreateSignatureTable);
        database.ExecuteSqlCommand(
            "INSERT INTO Signatures(Seq, RunKey, Run_Date_Time, UserName, FullName, Meaning, "
            "Date_Time, Comment, RecordSha256) SELECT Seq, RunKey, Run_Date_Time, UserName, "
            "FullName, Meaning, Date_Time, Comment, RecordSha256 FROM "
            "SignaturesBeforeRejections");
        database.ExecuteSqlCommand("DROP TABLE SignaturesBeforeRejections");
    } else {
        database.ExecuteSqlCommand(kCreateSignatureTable);
    }
    database.ExecuteSqlCommand("CREATE INDEX SignaturesByRun ON Signatures(Run_Date_Time)");
}

std::vector<Signature> ReadSignatures(CKXDatabase& database, const COleDateTime& run) {
    // The current hash is computed once for all of the run's signatures, and only when there are
    // any. An empty hash (the run has no rows) makes every signature invalid. After a stored value
    // changes, the hash differs and all the run's signatures turn invalid together.
    std::vector<Signature> signatures = Stored(database, run);
    if (!signatures.empty()) {
        const std::string now = RunRecordSha256(database, run);
        for (Signature& signature : signatures) {
            signature.valid = !now.empty() && signature.sha256 == now;
        }
    }
    return signatures;
}

// The first holding approval or rejection, in Seq order, is the decision. Reviews never decide,
// and invalid signatures are skipped, so a run changed after signing is undecided again.
std::string Decision(const std::vector<Signature>& signatures) {
    for (const Signature& signature : signatures) {
        if (signature.valid && (signature.meaning == kApproved || signature.meaning == kRejected)) {
            return signature.meaning;
        }
    }
    return {};
}

namespace {

// Every check, read, insert and audit entry happens inside one transaction. A Refused thrown
// before Commit leaves it uncommitted, which is what Sign's handler relies on.
Signature SignChecked(CKXDatabase& database, const Actor& actor, const SignRequest& request) {
    CKXTransaction change(database);
    // Only a reviewer's account passes, with a password of its own that has not aged.
    const Account signer = *RequireAuthority(database, actor, Authority::Signature);
    const std::string& meaning = request.meaning;
    // Checked here as well as by the table's CHECK, so that a bad meaning is refused with a
    // reason, and audited, instead of failing at the insert.
    if (meaning != kReviewed && meaning != kApproved && meaning != kRejected) {
        throw Refused("a signature means reviewed, approved or rejected");
    }
    const Person person{signer.user, signer.fullName};
    // The run's operator may be a name without an account; the full name is then empty, which
    // SameFullName never matches, so only the user name can match.
    const std::optional<Account> performer = FindAccount(database, request.runOperator);
    if (person.Is(request.runOperator, performer ? performer->fullName : std::string())) {
        throw Refused(signer.user + " performed run " + request.runKey + " and cannot sign it");
    }
    // Read inside the transaction and judged against the run's rows as they are now. The duplicate
    // check counts only holding signatures, so after the run changed, the same person may sign the
    // same meaning again.
    const std::vector<Signature> earlier = ReadSignatures(database, request.run);
    for (const Signature& signature : earlier) {
        if (signature.valid && signature.meaning == meaning &&
            person.Is(signature.user, signature.fullName)) {
            throw Refused(signer.user + " has signed run " + request.runKey + " as " + meaning +
                          " already");
        }
    }
    // A comment of only spaces does not count as a comment here, though it is stored as given.
    const bool commented = request.comment && !CString(request.comment->c_str()).Trim().IsEmpty();
    if (meaning == kApproved || meaning == kRejected) {
        const std::string decision = Decision(earlier);
        if (!decision.empty()) {
            throw Refused("run " + request.runKey + " is decided: it was " + decision);
        }
        // A rejection always needs a comment; an approval needs one only when the run did not
        // pass.
        if (!commented && (meaning == kRejected || !request.runPassed)) {
            throw Refused(meaning == kRejected
                              ? "a rejection needs a comment (--comment) giving the reason"
                              : "run " + request.runKey +
                                    " did not pass: its approval needs a comment (--comment)");
        }
    }
    // Only a holding review by another person counts. In SignatureRules, ray's approval after his
    // own review is refused, while vic's approval after ray's review passes.
    if (meaning == kApproved) {
        bool reviewed = false;
        for (const Signature& signature : earlier) {
            reviewed = reviewed || (signature.meaning == kReviewed && signature.valid &&
                                    !person.Is(signature.user, signature.fullName));
        }
        if (!reviewed) {
            throw Refused("run " + request.runKey +
                          " needs a review by someone else before it is approved");
        }
    }
    Signature signature;
    signature.runKey = request.runKey;
    signature.user = signer.user;
    signature.fullName = signer.fullName;
    signature.meaning = request.meaning;
    signature.time = audit::NowIso();
    signature.comment = request.comment;
    // The hash is taken in the same transaction as the insert. An empty result means the run has
    // no rows, and the signature is refused.
    signature.sha256 = RunRecordSha256(database, request.run);
    if (signature.sha256.empty()) {
        throw Refused("run " + request.runKey + " has no stored rows to sign");
    }
    signature.valid = true;
    // Seq is not given: as INTEGER PRIMARY KEY it is the rowid, which SQLite assigns. Without a
    // comment, a quiet NaN parameter is bound in place of a text.
    database.ExecuteSqlCommand(
        "insert into Signatures(RunKey, Run_Date_Time, UserName, FullName, Meaning, Date_Time, "
        "Comment, RecordSha256) values (?, ?, ?, ?, ?, ?, ?, ?)",
        {CString(signature.runKey), request.run.m_dt, CString(signature.user),
         CString(signature.fullName), CString(signature.meaning), CString(signature.time),
         signature.comment ? CKXSqlParameter(CString(*signature.comment))
                           : CKXSqlParameter(std::numeric_limits<double>::quiet_NaN()),
         CString(signature.sha256)});
    // "comment" stays JSON null unless a comment was given, so the entry tells no comment apart
    // from an empty one.
    nlohmann::json value = {{"user", signature.user},       {"full_name", signature.fullName},
                            {"meaning", signature.meaning}, {"time", signature.time},
                            {"comment", nullptr},           {"sha256", signature.sha256}};
    if (signature.comment) {
        value["comment"] = *signature.comment;
    }
    // Reads the Seq just assigned. This must come before RecordAudit, whose own insert would
    // change last_insert_rowid.
    database.ForEachRow("select Seq from Signatures where rowid = last_insert_rowid()", {},
                        [&](const auto&, const std::vector<KXStoredValue>& values) {
                            signature.seq = static_cast<long>(std::get<long long>(values[0]));
                        });
    value["seq"] = signature.seq;
    // The audit entry carries the JSON and the state of the new row by Seq. Commit follows it, so
    // the signature and its entry are stored together or not at all.
    RecordAudit(database, actor.AsOperator(), "run.sign", signature.runKey, std::nullopt,
                audit::WithRecords(
                    value.dump(),
                    {audit::RecordState(database, kTable, static_cast<long long>(signature.seq))}));
    change.Commit();
    return signature;
}

}  // namespace

// Only Refused is caught; any other exception passes through without a refusal entry. By the time
// the handler runs, SignChecked's transaction is already gone, so the trace goes in a new one. The
// bare throw rethrows the same Refused to the caller.
Signature Sign(CKXDatabase& database, const Actor& actor, const SignRequest& request) {
    try {
        return SignChecked(database, actor, request);
    } catch (const Refused& refused) {
        // The signature's own transaction is undone; the refusal leaves its trace in one of
        // its own.
        CKXTransaction trace(database);
        // actor.User() is the name as given, which may be no account at all, such as "nobody" in
        // the tests.
        RecordAudit(
            database, actor.AsOperator(), "signature.refused", request.runKey, std::nullopt,
            nlohmann::json{
                {"user", actor.User()}, {"meaning", request.meaning}, {"refused", refused.what()}}
                .dump());
        trace.Commit();
        throw;
    }
}

}  // namespace kxv::accounts
