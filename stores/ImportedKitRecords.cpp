// The issues of kit records an instrument holds, in the validation database.
#include "stores/ImportedKitRecords.h"

#include "platform/database/KXTblDataSet.h"

namespace kxv::kitrecords {

namespace {

constexpr char kTable[] = "ImportedKitRecords";

}  // namespace

bool IsOlder(const KitIssue& issue, const KitIssue& held) {
    // Versions decide first. Issue times compare as text, which in the fixed YYYY-MM-DDTHH:MM:SSZ
    // form orders them by time. Two equal issues are older in neither direction, e.g. version 2 at
    // the same time gives false both ways.
    return issue.version < held.version ||
           (issue.version == held.version && issue.issuedAt < held.issuedAt);
}

std::string Describe(const KitIssue& issue) {
    // Version 0 carries no issue time, so it is described without one.
    if (issue.version == 0) {
        return "version 0, signed before versions";
    }
    return "version " + std::to_string(issue.version) + " issued " + issue.issuedAt;
}

void CreateTable(CKXDatabase& database) {
    // ControlNumber is the primary key, so the table holds at most one issue per number.
    if (!database.IsTableExists(kTable)) {
        database.ExecuteSqlCommand(CString("Create Table ") + kTable +
                                   "(ControlNumber string Constraint IKR_Index PRIMARY KEY,"
                                   "Version long,IssuedAt string,KeyId string,KitFile string)");
    }
}

std::optional<KitIssue> ReadIssue(CKXDatabase& database, const char* table,
                                  const std::string& controlNumber) {
    // A missing table is treated like a missing row, and no query runs.
    if (!database.IsTableExists(table)) {
        return std::nullopt;
    }
    long version = 0;
    CString issuedAt, keyId;
    CKXTblDataSet rows(database);
    rows.BindLongData("Version", version);
    rows.BindStringData("IssuedAt", issuedAt);
    rows.BindStringData("KeyId", keyId);
    // The table name is spliced into the text; the control number is bound as a parameter.
    rows.Open(CString("select Version, IssuedAt, KeyId from ") + table + " where ControlNumber=?",
              {CString(controlNumber)});
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return std::nullopt;
    }
    return KitIssue{version, issuedAt.str(), keyId.str()};
}

std::optional<KitIssue> ReadHeld(CKXDatabase& database, const std::string& controlNumber) {
    return ReadIssue(database, kTable, controlNumber);
}

void RequireNotOlder(CKXDatabase& database, const std::string& controlNumber,
                     const KitIssue& issue) {
    const std::optional<KitIssue> held = ReadHeld(database, controlNumber);
    // Passes when nothing is held, and also when the issue equals the held one. Only a strictly
    // older issue throws.
    if (held && IsOlder(issue, *held)) {
        throw OlderRecord("control number " + controlNumber + " of the kit is " + Describe(issue) +
                          ", older than the " + Describe(*held) +
                          " this instrument took; nothing was imported");
    }
}

void Hold(CKXDatabase& database, const std::string& controlNumber, const KitIssue& issue,
          const std::string& kitFile) {
    // The read and the replacement run in one transaction, so both see the same held issue.
    CKXTransaction transaction(database);
    const std::optional<KitIssue> held = ReadHeld(database, controlNumber);
    // A held issue that is equal or newer is kept, its KitFile included, and nothing is committed.
    if (held && !IsOlder(*held, issue)) {
        return;
    }
    // The old row is deleted before the insert, because the primary key refuses a second row for
    // the same number.
    database.ExecuteSqlCommand(CString("Delete from ") + kTable + " where ControlNumber=?",
                               {CString(controlNumber)});
    database.ExecuteSqlCommand(
        CString("Insert into ") + kTable +
            "(ControlNumber,Version,IssuedAt,KeyId,KitFile) values(?,?,?,?,?)",
        {CString(controlNumber), issue.version, CString(issue.issuedAt), CString(issue.keyId),
         CString(kitFile)});
    transaction.Commit();
}

}  // namespace kxv::kitrecords
