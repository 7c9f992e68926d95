// The audit trail: the table AuditTrail of the validation database and of the control kit
// database, one entry per change of a record, chained by SHA-256 so that editing, deleting,
// inserting or reordering entries shows.
//
// Table: Seq (1, 2, 3 ... with no gap), Date_Time (UTC text "YYYY-MM-DDTHH:MM:SSZ"), UserName,
// Action, Object, OldValue and NewValue (JSON texts or NULL), Reason (NULL when none given),
// Hash (64 lower-case hex digits), SystemUser (the operating-system user who called the
// instrument service for the change, KXV_SERVICE_CALLER; NULL for a change made outside the
// service, and in tables of an earlier layout, which lack the column until they are opened
// for writing).
//
// Canonical form of an entry, the text that is hashed after the previous entry's Hash:
//   a JSON array [Seq, Date_Time, UserName, Action, Object, OldValue, NewValue, Reason] when
//   SystemUser is NULL, [Seq, ..., Reason, SystemUser] when it is not,
//   with no white space: Seq as a decimal integer, every other field a JSON string (OldValue
//   and NewValue carry their JSON text as a string) or null; strings escape only '"', '\' and
//   the characters below 0x20 (as \b \f \n \r \t or \u00XX, lower-case hex), all other bytes
//   as they are (UTF-8).
//   Hash = hex(SHA-256(previous Hash + canonical form)); the first entry has "" before it.
//
// Canonical form of a stored row (results are verified by it, signatures are bound to it):
//   a JSON object of the row's columns in the table's column order, with no white space:
//   {"Column":value,...}; NULL as null, integers in decimal, reals in the shortest form that
//   reads back as the same double (std::to_chars without a format: plain or exponent form,
//   whichever is shorter, e.g. 5600, 0.1, 1e-05), with ".0" added when it has neither '.'
//   nor 'e' (infinities as the strings "Infinity" and "-Infinity"), texts as JSON strings as
//   above. Its SHA-256 (hex) is the row's hash.
// Canonical form of a run's stored rows: a JSON object {"Table":row,...} of the run's row in
//   ValidationResults and its rows in OpticalResults, ReporterResults, ClassifyResults and
//   FluidicsResults, in that order, each table present only when it holds a row of the run.
//
// The records the trail guards, each keyed by one column: runs (ValidationResults, Date_Time),
// procedure results (OpticalResults, ReporterResults, ClassifyResults, FluidicsResults,
// Date_Time), signatures (Signatures, Seq), accounts (Accounts, UserName), settings
// (DatabaseSettings, Name) and control numbers (NewControlKitTbl, ControlNumber). Every entry
// that writes or removes one states in NewValue the row it leaves:
//   run.store (a run's first entry) and result.store: {"table":..,"date_time":..,"row":..,
//   "sha256":..}, the row itself and its hash;
//   any other: a member "records", [{"table":..,"key":..,"sha256":..},...], key as the
//   row's canonical value of its key column, sha256 the row's hash or null when the entry
//   removed it. Only hashes: an account's row holds its password hash.
// The trail covers the records from its audit.baseline entry on: a new database writes it
// with its set-up; the upgrade of a database whose trail began without it writes first a
// record.baseline entry ("records") for each record no entry states, as it is found.
// Verify walks the chain and checks both ways: each record stated against its row, by the
// last entry that states it; and, once the trail covers them, each guarded row against its
// last entry: a row with none is named. A key holder who recomputes the whole chain is not
// caught here; a copy of the chain kept elsewhere shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"

namespace kxv::audit {

// Who makes a change and why: the connection's operator, unless given. An empty user is the
// system user.
using Operator = CKXDatabase::Operator;
// The operating-system user the instrument service runs this command for (the setting
// KXV_SERVICE_CALLER, the caller's user as the message bus gave it); none outside the service.
std::optional<std::string> ServiceCaller();
// The system user: the service's caller, else the user this process runs as.
std::string SystemUserName();

// What one entry records. oldValue and newValue are JSON texts (see Json* below).
struct Change {
    std::string action;
    std::string object;
    std::optional<std::string> oldValue;
    std::optional<std::string> newValue;
};

// One stored entry.
struct Entry {
    std::int64_t seq = 0;
    std::string time;
    std::string user;
    std::string action;
    std::string object;
    std::optional<std::string> oldValue;
    std::optional<std::string> newValue;
    std::optional<std::string> reason;
    std::string hash;
    std::optional<std::string> systemUser;  // the service's caller; none outside the service
};

constexpr char kTableName[] = "AuditTrail";

// Creates the table (part of the set-up of either database).
void CreateTable(CKXDatabase& database);
// Brings a table of an earlier layout up to date: adds the column SystemUser (part of every
// opening of either database for writing). False when there was nothing to do.
bool UpgradeTable(CKXDatabase& database);
bool HasTable(const CKXDatabase& database);

// Appends one entry for change, by the connection's operator (or by who), at the present time,
// with the service's caller as its system user, chained to the last entry. It runs in the caller's
// transaction (as a part of it, so a failure of the caller's later work takes the entry away with
// the change), or in one of its own when there is none. Returns the entry as stored. Throws
// _com_error.
Entry Append(CKXDatabase& database, const Change& change);
Entry Append(CKXDatabase& database, const Change& change, const Operator& who);

// Writes entry, exactly as it is (a copy of another file's entry), as the next entry of
// database; it must follow the last one there. Throws _com_error.
void Insert(CKXDatabase& database, const Entry& entry);

// Append where the database keeps an audit trail. Every database the data manager or the kit
// manager opens for writing does (they start it before anything else); the stores on a bare
// database of their own, without the table, record nothing.
std::optional<Entry> Record(CKXDatabase& database, const Change& change);

std::string CanonicalForm(const Entry& entry);
// The Hash of entry after an entry whose Hash is previousHash.
std::string EntryHash(const std::string& previousHash, const Entry& entry);
std::string Sha256Hex(const std::string& data);

// Which entries to list: each empty field selects all. since and until are dates
// "YYYY-MM-DD" (until includes its whole day); action is a prefix; fromSeq: the entries from
// that Seq on (0: all).
struct Filter {
    std::string since;
    std::string until;
    std::string object;
    std::string actionPrefix;
    std::int64_t fromSeq = 0;
};
// The entries, oldest first; none when the database has no audit trail yet.
std::vector<Entry> ReadEntries(const CKXDatabase& database, const Filter& filter = {});

struct VerifyResult {
    std::int64_t entries = 0;
    std::int64_t records = 0;  // records that match the last entry stating them
    // One line per fault, in the order found: broken or missing entries, then records changed
    // or gone since their last entry stated them, then records no entry states. Empty when
    // all is well.
    std::vector<std::string> faults;
    bool Ok() const { return faults.empty(); }
};
// Walks the chain, checks every record its entries state against the database and every
// guarded record against its last entry.
VerifyResult Verify(const CKXDatabase& database);
// The same from entry firstSeq on: it must follow an entry whose Hash is previousHash (the
// last entry a copy of the chain kept elsewhere holds), and the entries after it must chain
// from it; the entries before firstSeq are not read, so only the records the entries walked
// state are checked. entries counts the entries walked.
VerifyResult Verify(const CKXDatabase& database, std::int64_t firstSeq,
                    const std::string& previousHash);

// The action of the entry from which on the trail covers every guarded record.
constexpr char kCoverAction[] = "audit.baseline";
// Whether the trail covers its records: it holds a kCoverAction entry.
bool CoversRecords(const CKXDatabase& database);
// Makes the trail cover the records: a record.baseline entry for each guarded record no entry
// states yet (records that differ from their entry are left for verify to name), then the
// kCoverAction entry for object (the file), {"records":N}. Returns N. Throws _com_error.
std::int64_t CoverRecords(CKXDatabase& database, const std::string& object);

// The element of "records" that states the guarded record of table keyed key as it is now:
// {"table":..,"key":..,"sha256":..}, sha256 null when there is no such record.
std::string RecordState(const CKXDatabase& database, const std::string& table,
                        const KXStoredValue& key);
// The states of the records of table whose column holds value.
std::vector<std::string> RecordStates(const CKXDatabase& database, const std::string& table,
                                      const std::string& column, const KXStoredValue& value);
// The JSON object text object with a member "records" holding states.
std::string WithRecords(const std::string& object, const std::vector<std::string>& states);

// Canonical forms of stored rows (see the top of this file).
std::string CanonicalValue(const KXStoredValue& value);
std::string JsonString(const std::string& text);
// The row of table whose Date_Time is exactly dateTime (as stored); nullopt when none.
std::optional<std::string> CanonicalRow(const CKXDatabase& database, const std::string& table,
                                        double dateTime);
// The run's rows, and their SHA-256 (hex). Empty text when the run has no row.
std::string RunRowsCanonicalForm(const CKXDatabase& database, const COleDateTime& run);
std::string RunRowsSha256(const CKXDatabase& database, const COleDateTime& run);

// A run's key as entries and commands name it: "YYYY-MM-DDTHH:MM:SSZ" of its stored time.
std::string RunKey(const COleDateTime& run);
// An OLE date-time as ISO UTC text, to the second.
std::string IsoTime(const COleDateTime& time);
// The present time as ISO UTC text, to the second: "YYYY-MM-DDTHH:MM:SSZ".
std::string NowIso();

// Writes a result.store entry for the row of table (procedure: optics, reporter, classify or
// fluidics) of run, as stored: NewValue is {"table":..,"date_time":..,"row":..,"sha256":..}.
// A missing row throws.
Entry AppendResultStore(CKXDatabase& database, const std::string& procedure,
                        const std::string& table, const COleDateTime& run);
// The same for the run's own row in ValidationResults: a run.store entry, the run's first.
Entry AppendRunStore(CKXDatabase& database, const COleDateTime& run);

// Starts the chain of a database made before the audit trail: creates the table and writes a
// database.upgrade entry for object (the file) whose NewValue counts the records found in each
// of tables that exists: {"records":N,"tables":{"Table":n,...}}. Earlier history is not
// invented.
Entry StartChain(CKXDatabase& database, const std::string& object,
                 const std::vector<std::string>& tables);
// The database's schema version, which every change of a table's layout raises.
std::int64_t SchemaVersion(const CKXDatabase& database);

// A small builder of JSON object texts for OldValue and NewValue.
class JsonObject {
public:
    JsonObject& Text(const std::string& key, const std::string& value);
    JsonObject& Number(const std::string& key, std::int64_t value);
    JsonObject& Boolean(const std::string& key, bool value);
    JsonObject& Null(const std::string& key);
    JsonObject& Raw(const std::string& key, const std::string& json);  // JSON text as it is
    std::string Str() const { return "{" + m_body + "}"; }

private:
    JsonObject& Add(const std::string& key, const std::string& json);
    std::string m_body;
};

}  // namespace kxv::audit
