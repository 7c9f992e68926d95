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

constexpr char kTable[] = "Signatures";

// User names are one whatever the letter case, as the accounts table keeps them.
bool SameUser(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::vector<Signature> Stored(CKXDatabase& database, const COleDateTime& run) {
    std::vector<Signature> signatures;
    if (!database.IsTableExists(kTable)) {
        return signatures;
    }
    long seq = 0;
    CString key, user, fullName, meaning, time, comment, sha256;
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
        if (hasComment != 0) {
            signature.comment = comment.str();
        }
        signature.sha256 = sha256.str();
        signatures.push_back(signature);
    }
    return signatures;
}

}  // namespace

std::string Signature::Line() const {
    std::string shown = time;
    if (shown.size() == 20 && shown[10] == 'T' && shown[19] == 'Z') {
        shown = shown.substr(0, 10) + " " + shown.substr(11, 8) + " UTC";
    }
    return fullName + " \u2014 " + meaning + " \u2014 " + shown +
           (valid ? "" : ", record changed after signing");
}

void CreateSignatureTable(CKXDatabase& database) {
    if (!database.IsTableExists(kTable)) {
        database.ExecuteSqlCommand(kCreateSignatureTable);
        database.ExecuteSqlCommand("CREATE INDEX SignaturesByRun ON Signatures(Run_Date_Time)");
    }
}

std::vector<Signature> ReadSignatures(CKXDatabase& database, const COleDateTime& run) {
    std::vector<Signature> signatures = Stored(database, run);
    if (!signatures.empty()) {
        const std::string now = RunRecordSha256(database, run);
        for (Signature& signature : signatures) {
            signature.valid = !now.empty() && signature.sha256 == now;
        }
    }
    return signatures;
}

bool IsApproved(const std::vector<Signature>& signatures) {
    for (const Signature& signature : signatures) {
        if (signature.meaning == kApproved && signature.valid) {
            return true;
        }
    }
    return false;
}

Signature Sign(CKXDatabase& database, const Actor& actor, const SignRequest& request) {
    CKXTransaction change(database);
    const Account signer = *RequireAuthority(database, actor, Authority::Signature);
    if (signer.role != kReviewer && signer.role != kAdministrator) {
        throw Refused("only reviewers and administrators sign; " + signer.user + " is an " +
                      signer.role);
    }
    if (request.meaning != kReviewed && request.meaning != kApproved) {
        throw Refused("a signature means reviewed or approved");
    }
    if (SameUser(signer.user, request.runOperator)) {
        throw Refused(signer.user + " performed run " + request.runKey + " and cannot sign it");
    }
    const std::vector<Signature> earlier = ReadSignatures(database, request.run);
    for (const Signature& signature : earlier) {
        if (SameUser(signature.user, signer.user) && signature.meaning == request.meaning &&
            signature.valid) {
            throw Refused(signer.user + " has signed run " + request.runKey + " as " +
                          request.meaning + " already");
        }
    }
    if (request.meaning == kApproved) {
        bool reviewed = false;
        for (const Signature& signature : earlier) {
            reviewed = reviewed || (signature.meaning == kReviewed && signature.valid &&
                                    !SameUser(signature.user, signer.user));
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
    signature.sha256 = RunRecordSha256(database, request.run);
    if (signature.sha256.empty()) {
        throw Refused("run " + request.runKey + " has no stored rows to sign");
    }
    signature.valid = true;
    database.ExecuteSqlCommand(
        "insert into Signatures(RunKey, Run_Date_Time, UserName, FullName, Meaning, Date_Time, "
        "Comment, RecordSha256) values (?, ?, ?, ?, ?, ?, ?, ?)",
        {CString(signature.runKey), request.run.m_dt, CString(signature.user),
         CString(signature.fullName), CString(signature.meaning), CString(signature.time),
         signature.comment ? CKXSqlParameter(CString(*signature.comment))
                           : CKXSqlParameter(std::numeric_limits<double>::quiet_NaN()),
         CString(signature.sha256)});
    nlohmann::json value = {{"user", signature.user},       {"full_name", signature.fullName},
                            {"meaning", signature.meaning}, {"time", signature.time},
                            {"comment", nullptr},           {"sha256", signature.sha256}};
    if (signature.comment) {
        value["comment"] = *signature.comment;
    }
    database.ForEachRow("select Seq from Signatures where rowid = last_insert_rowid()", {},
                        [&](const auto&, const std::vector<KXStoredValue>& values) {
                            signature.seq = static_cast<long>(std::get<long long>(values[0]));
                        });
    value["seq"] = signature.seq;
    RecordAudit(database, actor.AsOperator(), "run.sign", signature.runKey, std::nullopt,
                audit::WithRecords(
                    value.dump(),
                    {audit::RecordState(database, kTable, static_cast<long long>(signature.seq))}));
    change.Commit();
    return signature;
}

}  // namespace kxv::accounts
