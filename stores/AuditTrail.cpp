// The audit trail: entries appended in the caller's transaction, chained by SHA-256, listed and
// verified.
#include "stores/AuditTrail.h"

#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/types/ComError.h"

namespace kxv::audit {

namespace {

// The table the trail lives in. Seq numbers the entries in order, and Hash chains each entry to
// the one before it. SystemUser is the column of later layouts: UpgradeTable adds it to a table
// made without it.
constexpr char kCreate[] =
    "CREATE TABLE AuditTrail(Seq INTEGER PRIMARY KEY, Date_Time TEXT NOT NULL, "
    "UserName TEXT NOT NULL, Action TEXT NOT NULL, Object TEXT NOT NULL, OldValue TEXT, "
    "NewValue TEXT, Reason TEXT, Hash TEXT NOT NULL, SystemUser TEXT)";

// A stored value as text only when it holds a string. NULL, an integer or a real all read as
// nullopt, so an optional column keeps NULL apart from an empty string.
std::optional<std::string> OptionalText(const KXStoredValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return std::nullopt;
}

// The text of a column, empty for NULL or any value that is not a string. It is used where absent
// and empty mean the same.
std::string Text(const KXStoredValue& value) {
    return OptionalText(value).value_or(std::string());
}

// An integer column as int64. Anything not stored as an integer, NULL included, reads as 0, so on
// an empty trail Append starts from 0 and its first entry gets Seq 1.
std::int64_t Integer(const KXStoredValue& value) {
    if (const auto* integer = std::get_if<long long>(&value)) {
        return *integer;
    }
    return 0;
}

// The column of later layouts: a table without it is read as if it held NULL.
constexpr char kSystemUser[] = "SystemUser";

bool HasSystemUser(const CKXDatabase& database) {
    bool has = false;
    database.ForEachRow(
        "PRAGMA table_info(AuditTrail)", {},
        [&](const std::vector<std::string>& columns, const std::vector<KXStoredValue>& values) {
            for (size_t i = 0; i < columns.size(); ++i) {
                has = has || (columns[i] == "name" && Text(values[i]) == kSystemUser);
            }
        });
    return has;
}

// The columns of an entry as read, in Entry's order.
std::string ColumnsToRead(const CKXDatabase& database) {
    // When the column is absent, the query reads a literal NULL in its place, so EntryOf always
    // gets ten values and systemUser comes back as nullopt.
    return std::string(
               "Seq, Date_Time, UserName, Action, Object, OldValue, NewValue, Reason, "
               "Hash, ") +
           (HasSystemUser(database) ? kSystemUser : "NULL");
}

// values must come in ColumnsToRead's order; their count is not checked here.
Entry EntryOf(const std::vector<KXStoredValue>& values) {
    Entry entry;
    entry.seq = Integer(values[0]);
    entry.time = Text(values[1]);
    entry.user = Text(values[2]);
    entry.action = Text(values[3]);
    entry.object = Text(values[4]);
    entry.oldValue = OptionalText(values[5]);
    entry.newValue = OptionalText(values[6]);
    entry.reason = OptionalText(values[7]);
    entry.hash = Text(values[8]);
    entry.systemUser = OptionalText(values[9]);
    return entry;
}

// The JSON text of an optional column: a quoted string, or the bare word null. A missing value and
// an empty string therefore hash differently (null against "").
std::string JsonOrNull(const std::optional<std::string>& text) {
    return text ? JsonString(*text) : "null";
}

// Absent text is stored as NULL, which OptionalText reads back as nullopt, so the canonical form
// rebuilt by Verify equals the one hashed when the entry was written.
CKXSqlParameter ParameterOf(const std::optional<std::string>& text) {
    // A NaN double is bound as NULL.
    return text ? CKXSqlParameter(CString(*text)) : CKXSqlParameter(std::nan(""));
}

// A table name in SQL. Names are ours, never outside input; they are quoted all the same.
std::string QuoteName(const std::string& name) {
    // Each double quote inside the name is doubled, as SQL quoting asks: ab"c becomes "ab""c".
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// The procedure tables whose rows result.store entries stand for.
constexpr const char* kRunTables[] = {"ValidationResults", "OpticalResults", "ReporterResults",
                                      "ClassifyResults", "FluidicsResults"};

// An integer becomes a double, so 45000 and 45000.0 give the same number. Text and NULL give NaN.
double Number(const KXStoredValue& value) {
    if (const auto* integer = std::get_if<long long>(&value)) {
        return static_cast<double>(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    return std::nan("");
}

// Writes entry in the caller's transaction. An entry with a system user needs the column: a
// table of an earlier layout gets it here, if no opening for writing has added it yet.
void Write(CKXDatabase& database, const Entry& entry) {
    // The nine columns every layout has, in the order of the INSERT below; Seq is narrowed to long
    // for binding.
    KXSqlParameters values = {
        static_cast<long>(entry.seq), CString(entry.time),       CString(entry.user),
        CString(entry.action),        CString(entry.object),     ParameterOf(entry.oldValue),
        ParameterOf(entry.newValue),  ParameterOf(entry.reason), CString(entry.hash)};
    std::string sql =
        "INSERT INTO AuditTrail(Seq, Date_Time, UserName, Action, Object, OldValue, NewValue, "
        "Reason, Hash";
    // Only an entry with a service caller writes SystemUser. Any other entry leaves the column
    // out, so it reads back as NULL and its canonical form omits the system user, as it did when
    // it was hashed.
    if (entry.systemUser) {
        UpgradeTable(database);
        sql += std::string(", ") + kSystemUser + ") VALUES(?,?,?,?,?,?,?,?,?,?)";
        values.push_back(CString(*entry.systemUser));
    } else {
        sql += ") VALUES(?,?,?,?,?,?,?,?,?)";
    }
    database.ExecuteSqlCommand(sql, values);
}

}  // namespace

// The caller is taken from the environment variable KXV_SERVICE_CALLER; unset or empty gives
// nullopt.
std::optional<std::string> ServiceCaller() {
    if (const char* caller = std::getenv("KXV_SERVICE_CALLER");
        caller != nullptr && *caller != '\0') {
        return std::string(caller);
    }
    return std::nullopt;
}

// The name recorded for a change with no operator name. It is the service caller when one is set,
// else the login name of the real user id, else "uid N" with the numeric id (e.g. "uid 1001") when
// the id has no passwd entry.
std::string SystemUserName() {
    if (std::optional<std::string> caller = ServiceCaller()) {
        return *caller;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return "uid " + std::to_string(getuid());
}

// A plain CREATE TABLE without IF NOT EXISTS: the table must not exist yet when this is called.
void CreateTable(CKXDatabase& database) {
    database.ExecuteSqlCommand(kCreate);
}

// Returns true only when it added the column; false when there is no trail or the column is
// already there. Rows already in the table get NULL in the new column, and a NULL system user is
// left out of the canonical form, so their hashes still hold.
bool UpgradeTable(CKXDatabase& database) {
    if (!HasTable(database) || HasSystemUser(database)) {
        return false;
    }
    database.ExecuteSqlCommand(std::string("ALTER TABLE AuditTrail ADD COLUMN ") + kSystemUser +
                               " TEXT");
    return true;
}

bool HasTable(const CKXDatabase& database) {
    return database.IsTableExists(kTableName);
}

Entry Append(CKXDatabase& database, const Change& change) {
    return Append(database, change, database.GetOperator());
}

// The read of the last entry and the write of the new one are made under one CKXTransaction. The
// new Seq and previous hash then come from the trail as it stands when the entry is written.
Entry Append(CKXDatabase& database, const Change& change, const Operator& who) {
    CKXTransaction transaction(database);
    Entry entry;
    std::string previous;
    // On an empty trail no row is read: seq stays 0 and previous empty, so the first entry gets
    // Seq 1 and is hashed after the empty string.
    database.ForEachRow("SELECT Seq, Hash FROM AuditTrail ORDER BY Seq DESC LIMIT 1", {},
                        [&](const auto&, const std::vector<KXStoredValue>& values) {
                            entry.seq = Integer(values[0]);
                            previous = Text(values[1]);
                        });
    ++entry.seq;
    entry.time = NowIso();
    // An operator with no name is recorded under the process's system user name.
    entry.user = who.user.empty() ? SystemUserName() : who.user;
    entry.action = change.action;
    entry.object = change.object;
    entry.oldValue = change.oldValue;
    entry.newValue = change.newValue;
    entry.reason = who.reason;
    entry.systemUser = ServiceCaller();
    // The hash is taken last because the canonical form covers every field, systemUser included.
    // For example, after entry 41 the new entry is Seq 42, hashed after entry 41's hash.
    entry.hash = EntryHash(previous, entry);
    Write(database, entry);
    transaction.Commit();
    return entry;
}

// Places an entry made elsewhere, with its seq, time and hash already set, at the end of the
// trail. It is accepted only when it continues the chain: after a last Seq of 10, only Seq 11
// whose hash matches entry 10's hash and its own fields. Anything else throws and writes nothing.
void Insert(CKXDatabase& database, const Entry& entry) {
    CKXTransaction transaction(database);
    std::int64_t last = 0;
    std::string previous;
    database.ForEachRow("SELECT Seq, Hash FROM AuditTrail ORDER BY Seq DESC LIMIT 1", {},
                        [&](const auto&, const std::vector<KXStoredValue>& values) {
                            last = Integer(values[0]);
                            previous = Text(values[1]);
                        });
    if (entry.seq != last + 1 || EntryHash(previous, entry) != entry.hash) {
        throw _com_error(E_FAIL, "The entry does not follow the last entry of the audit trail");
    }
    Write(database, entry);
    transaction.Commit();
}

// Append with the connection's operator, except that a database without the trail is left as it is
// and nullopt comes back.
std::optional<Entry> Record(CKXDatabase& database, const Change& change) {
    if (!HasTable(database)) {
        return std::nullopt;
    }
    return Append(database, change);
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (ch < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// The text an entry's hash covers: a JSON array of seq, time, user, action, object, old value, new
// value and reason, eight items. A ninth, the system user, is there only when the entry has one,
// so entries written without the column keep their eight-item form.
std::string CanonicalForm(const Entry& entry) {
    return "[" + std::to_string(entry.seq) + "," + JsonString(entry.time) + "," +
           JsonString(entry.user) + "," + JsonString(entry.action) + "," +
           JsonString(entry.object) + "," + JsonOrNull(entry.oldValue) + "," +
           JsonOrNull(entry.newValue) + "," + JsonOrNull(entry.reason) +
           (entry.systemUser ? "," + JsonString(*entry.systemUser) : std::string()) + "]";
}

// One-shot SHA-256 through OpenSSL's EVP interface. The 32-byte digest gives 64 lowercase hex
// characters, high nibble of each byte first.
std::string Sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw _com_error(E_FAIL, "SHA-256 is not available");
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// The hash of the previous entry's hash text followed by this entry's canonical form. The first
// entry follows the empty string, and changing any entry changes the hash every later entry should
// have.
std::string EntryHash(const std::string& previousHash, const Entry& entry) {
    return Sha256Hex(previousHash + CanonicalForm(entry));
}

// Builds the query from the filter fields that are set; "WHERE 1" lets each condition be joined
// with AND. Empty strings and a fromSeq of 0 or less set no bound, and with no trail the list is
// empty.
std::vector<Entry> ReadEntries(const CKXDatabase& database, const Filter& filter) {
    std::vector<Entry> entries;
    if (!HasTable(database)) {
        return entries;
    }
    std::string sql = "SELECT " + ColumnsToRead(database) + " FROM AuditTrail WHERE 1";
    KXSqlParameters parameters;
    if (!filter.since.empty()) {
        sql += " AND Date_Time >= ?";
        parameters.emplace_back(CString(filter.since));
    }
    if (!filter.until.empty()) {
        // Every time of that day sorts before the day followed by a character above 'T'.
        sql += " AND Date_Time < ?";
        parameters.emplace_back(CString(filter.until + "U"));
    }
    if (!filter.object.empty()) {
        sql += " AND Object = ?";
        parameters.emplace_back(CString(filter.object));
    }
    if (!filter.actionPrefix.empty()) {
        // The action's first N characters must equal the prefix, where N is its length: "user."
        // (5) matches user.add and user.lock but not users.
        sql += " AND substr(Action, 1, ?) = ?";
        parameters.emplace_back(static_cast<long>(filter.actionPrefix.size()));
        parameters.emplace_back(CString(filter.actionPrefix));
    }
    if (filter.fromSeq > 0) {
        sql += " AND Seq >= ?";
        parameters.emplace_back(static_cast<long>(filter.fromSeq));
    }
    sql += " ORDER BY Seq";
    database.ForEachRow(sql, parameters, [&](const auto&, const std::vector<KXStoredValue>& v) {
        entries.push_back(EntryOf(v));
    });
    return entries;
}

// The canonical text of a stored value: NULL as null, an integer in decimal, text as a JSON
// string. A real uses to_chars' shortest text that reads back to the same double. Infinities and
// NaN become quoted words because JSON has no such numbers.
std::string CanonicalValue(const KXStoredValue& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        return "null";
    }
    if (const auto* integer = std::get_if<long long>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real)) {
            return JsonString(*real > 0 ? "Infinity" : *real < 0 ? "-Infinity" : "NaN");
        }
        char text[40];
        const auto written = std::to_chars(text, text + sizeof text, *real);
        *written.ptr = '\0';
        std::string out = text;
        // 45000.0 prints as 45000, which gets ".0" here, so a real and an integer of equal value
        // give different texts and different hashes.
        if (out.find_first_of(".e") == std::string::npos) {
            out += ".0";  // a real never reads as an integer
        }
        return out;
    }
    return JsonString(std::get<std::string>(value));
}

namespace {

// The canonical form of a row (see the header).
std::string RowText(const std::vector<std::string>& columns,
                    const std::vector<KXStoredValue>& values) {
    // Columns in the order the query returns them, as "name":value pairs, so the order of the
    // columns is part of every row hash.
    std::string text = "{";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i != 0) {
            text += ',';
        }
        text += JsonString(columns[i]);
        text += ':';
        text += CanonicalValue(values[i]);
    }
    return text + "}";
}

}  // namespace

// The canonical form of table's row whose Date_Time equals dateTime, bound as a real; nullopt when
// there is none. If several rows match, the last one read is kept.
std::optional<std::string> CanonicalRow(const CKXDatabase& database, const std::string& table,
                                        double dateTime) {
    std::optional<std::string> row;
    database.ForEachRow(
        "SELECT * FROM " + QuoteName(table) + " WHERE Date_Time = ?", {dateTime},
        [&](const std::vector<std::string>& columns, const std::vector<KXStoredValue>& values) {
            row = RowText(columns, values);
        });
    return row;
}

// Joins the canonical rows of the run across kRunTables in array order, each under its table's
// name. Missing tables and tables without the run are skipped. The result is empty when none has a
// row, else {"ValidationResults":{...},...}.
std::string RunRowsCanonicalForm(const CKXDatabase& database, const COleDateTime& run) {
    std::string text;
    for (const char* table : kRunTables) {
        if (!database.IsTableExists(table)) {
            continue;
        }
        if (const auto row = CanonicalRow(database, table, run.m_dt)) {
            text += (text.empty() ? "" : ",") + JsonString(table) + ":" + *row;
        }
    }
    return text.empty() ? std::string() : "{" + text + "}";
}

// The hash of RunRowsCanonicalForm's text, taken whatever that text is.
std::string RunRowsSha256(const CKXDatabase& database, const COleDateTime& run) {
    return Sha256Hex(RunRowsCanonicalForm(database, run));
}

// Current time in UTC, to the second, with a Z suffix. gmtime_r fills a local tm rather than a
// shared static buffer.
std::string NowIso() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The same text shape as NowIso, so run keys and entry times read and sort alike.
std::string IsoTime(const COleDateTime& time) {
    return time.Format("%Y-%m-%dT%H:%M:%SZ").str();
}

// A run is named by its date-time's ISO text; this is the object of its entries.
std::string RunKey(const COleDateTime& run) {
    return IsoTime(run);
}

namespace {

// Throws when the row is not there, so it is called after the row is written. The entry's new
// value holds the table, date_time as a canonical real, the whole canonical row and that row's
// SHA-256. NoteRecords later reads table, date_time and sha256 back from it.
Entry AppendRowStore(CKXDatabase& database, const std::string& action, const std::string& object,
                     const std::string& table, const COleDateTime& run) {
    const std::optional<std::string> row = CanonicalRow(database, table, run.m_dt);
    if (!row) {
        throw _com_error(E_FAIL, "The stored row of " + table + " is not there to record");
    }
    const std::string value = JsonObject()
                                  .Text("table", table)
                                  .Raw("date_time", CanonicalValue(run.m_dt))
                                  .Raw("row", *row)
                                  .Text("sha256", Sha256Hex(*row))
                                  .Str();
    return Append(database, {action, object, std::nullopt, value});
}

}  // namespace

Entry AppendResultStore(CKXDatabase& database, const std::string& procedure,
                        const std::string& table, const COleDateTime& run) {
    // The object is the run key, a space and the procedure, so entries of one run sort together.
    return AppendRowStore(database, "result.store", RunKey(run) + " " + procedure, table, run);
}

Entry AppendRunStore(CKXDatabase& database, const COleDateTime& run) {
    return AppendRowStore(database, "run.store", RunKey(run), "ValidationResults", run);
}

// Creates the trail and appends its first entry, database.upgrade, in one transaction. The entry
// counts the rows of each listed table that exists, e.g. {"records":12,"tables":{"A":10,"B":2}};
// tables that do not exist are left out.
Entry StartChain(CKXDatabase& database, const std::string& object,
                 const std::vector<std::string>& tables) {
    CKXTransaction transaction(database);
    CreateTable(database);
    std::int64_t total = 0;
    JsonObject counts;
    for (const std::string& table : tables) {
        if (!database.IsTableExists(table.c_str())) {
            continue;
        }
        std::int64_t count = 0;
        database.ForEachRow("SELECT count(*) FROM " + QuoteName(table), {},
                            [&](const auto&, const std::vector<KXStoredValue>& values) {
                                count = Integer(values[0]);
                            });
        counts.Number(table, count);
        total += count;
    }
    const Entry entry =
        Append(database, {"database.upgrade", object, std::nullopt,
                          JsonObject().Number("records", total).Raw("tables", counts.Str()).Str()});
    transaction.Commit();
    return entry;
}

std::int64_t SchemaVersion(const CKXDatabase& database) {
    std::int64_t version = 0;
    database.ForEachRow("PRAGMA schema_version", {},
                        [&](const auto&, const std::vector<KXStoredValue>& values) {
                            version = Integer(values[0]);
                        });
    return version;
}

namespace {

// The tables whose records the trail covers, with the column that keys a record, in the order
// verify names them.
struct Guarded {
    const char* table;
    const char* key;
};
// This order decides the order of Verify's row faults and of CoverRecords' baseline entries.
constexpr Guarded kGuarded[] = {{"NewControlKitTbl", "ControlNumber"},
                                {"ValidationResults", "Date_Time"},
                                {"OpticalResults", "Date_Time"},
                                {"ReporterResults", "Date_Time"},
                                {"ClassifyResults", "Date_Time"},
                                {"FluidicsResults", "Date_Time"},
                                {"Signatures", "Seq"},
                                {"Accounts", "UserName"},
                                {"DatabaseSettings", "Name"}};

// Linear lookup by exact table name; nullptr for a table the trail does not cover.
const Guarded* GuardedTable(const std::string& table) {
    for (const Guarded& guarded : kGuarded) {
        if (table == guarded.table) {
            return &guarded;
        }
    }
    return nullptr;
}

// A record's key as verify compares it: a date-time always as a real, however it is stored.
KXStoredValue KeyValue(const std::string& table, const KXStoredValue& key) {
    // For the result tables keyed by Date_Time, an integer key is turned into a real, so a run
    // stored as 45000 matches an entry that states 45000.0. Other keys pass unchanged.
    const Guarded* guarded = GuardedTable(table);
    if (guarded != nullptr && std::string(guarded->key) == "Date_Time" &&
        std::holds_alternative<long long>(key)) {
        return Number(key);
    }
    return key;
}

// A stored value as an SQL parameter; NULL is bound through a NaN double, as for text above.
CKXSqlParameter ParameterOf(const KXStoredValue& value) {
    if (const auto* integer = std::get_if<long long>(&value)) {
        return static_cast<long>(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return CString(*text);
    }
    return std::nan("");
}

// A record key as an entry states it, read back; monostate when it is none.
KXStoredValue KeyOf(const nlohmann::json& key) {
    // Null, an object, an array or a missing key gives monostate, which NoteRecords counts as a
    // record it cannot read.
    if (key.is_string()) {
        return key.get<std::string>();
    }
    if (key.is_number_integer()) {
        return key.get<long long>();
    }
    if (key.is_number()) {
        return key.get<double>();
    }
    return std::monostate();
}

// How verify names a record. object: the object of the entry that names it, or of the row.
std::string RecordName(const std::string& table, const KXStoredValue& key,
                       const std::string& object) {
    // A string key as it stands; any other key in its canonical text.
    const auto text = [&key] {
        const auto* value = std::get_if<std::string>(&key);
        return value != nullptr ? *value : CanonicalValue(key);
    };
    // A run is named by the ISO key of its real Date_Time.
    if (table == "ValidationResults") {
        return "run " + RunKey(COleDateTime(Number(key)));
    }
    if (table == "Signatures") {
        return "signature " + text() + " of run " + object;
    }
    if (table == "Accounts") {
        return "account " + text();
    }
    if (table == "DatabaseSettings") {
        return "setting " + text();
    }
    if (table == "NewControlKitTbl") {
        return "control number " + text();
    }
    // The result tables: named after the entry's or row's object when it has one, else after the
    // run taken from the key.
    return "record " + table + " of run " +
           (object.empty() ? RunKey(COleDateTime(Number(key))) : object);
}

// A guarded row as it is: its key, hash, and the object its entries name it by.
struct Row {
    KXStoredValue key;
    std::string sha256;
    std::string object;
};

// The rows of a guarded table by the canonical text of their key; only the row of key when
// one is given.
std::map<std::string, Row> ReadRows(const CKXDatabase& database, const Guarded& guarded,
                                    const KXStoredValue* key = nullptr) {
    // Rows are keyed by the canonical text of their key, so a later row with the same key replaces
    // an earlier one.
    std::map<std::string, Row> rows;
    std::string sql = "SELECT * FROM " + QuoteName(guarded.table);
    KXSqlParameters parameters;
    if (key != nullptr) {
        sql += " WHERE " + QuoteName(guarded.key) + " = ?";
        parameters.push_back(ParameterOf(*key));
    }
    database.ForEachRow(
        sql, parameters,
        [&](const std::vector<std::string>& columns, const std::vector<KXStoredValue>& values) {
            Row row;
            for (size_t i = 0; i < columns.size(); ++i) {
                if (columns[i] == guarded.key) {
                    row.key = KeyValue(guarded.table, values[i]);
                } else if (columns[i] == "RunKey") {
                    row.object = Text(values[i]);
                }
            }
            // A real key always names its row by the run's ISO key, even when a RunKey column
            // holds something else. Other keys fall back to their text, which is empty for an
            // integer key.
            if (std::holds_alternative<double>(row.key)) {
                row.object = RunKey(COleDateTime(Number(row.key)));
            } else if (row.object.empty()) {
                row.object = Text(row.key);
            }
            // The hash covers the whole row in the same canonical form CanonicalRow gives, so it
            // equals the sha256 AppendRowStore recorded for an unchanged row.
            row.sha256 = Sha256Hex(RowText(columns, values));
            rows[CanonicalValue(row.key)] = row;
        });
    return rows;
}

// What the last entry that names a record holds of it.
struct Stated {
    std::int64_t seq = 0;
    std::string table;
    KXStoredValue key;
    std::optional<std::string> sha256;  // none: the entry removed the record
    std::string object;
};
using StatedRecords = std::map<std::pair<std::string, std::string>, Stated>;

// Notes the records entry states; false when it states them in a form that cannot be read.
bool NoteRecords(const Entry& entry, StatedRecords& stated) {
    // Store entries must state a record. Other entries state records only when their new value
    // holds "records", and the rest are passed over.
    const bool stores = entry.action == "result.store" || entry.action == "run.store";
    if (!entry.newValue || (!stores && entry.newValue->find("\"records\"") == std::string::npos)) {
        return true;
    }
    const auto value = nlohmann::json::parse(*entry.newValue, nullptr, false);
    // Text that is not a JSON object is a fault only for a store entry; for other entries the word
    // "records" may appear anywhere.
    if (value.is_discarded() || !value.is_object()) {
        return !stores;
    }
    // A sha256 that is neither a string nor null refuses the record. The default 0 below makes a
    // missing sha256 a fault, while an explicit null means the entry removed the record. Each
    // later entry overwrites, so only the last one per table and key is kept.
    const auto note = [&](const nlohmann::json& table, const KXStoredValue& key,
                          const nlohmann::json& sha256) {
        if (!table.is_string() || std::holds_alternative<std::monostate>(key) ||
            !(sha256.is_string() || sha256.is_null())) {
            return false;
        }
        Stated record{entry.seq, table.get<std::string>(), KeyValue(table.get<std::string>(), key),
                      std::nullopt, entry.object};
        if (sha256.is_string()) {
            record.sha256 = sha256.get<std::string>();
        }
        stated[{record.table, CanonicalValue(record.key)}] = record;
        return true;
    };
    // A store entry names its record by "table", a numeric "date_time" and "sha256", the members
    // AppendRowStore writes.
    if (stores && !note(value.value("table", nlohmann::json()),
                        value.contains("date_time") && value["date_time"].is_number()
                            ? KXStoredValue(value["date_time"].get<double>())
                            : KXStoredValue(),
                        value.value("sha256", nlohmann::json(0)))) {
        return false;
    }
    if (!value.contains("records")) {
        return true;
    }
    if (!value["records"].is_array()) {
        return true;  // a count, as database.upgrade and audit.baseline entries hold
    }
    for (const nlohmann::json& record : value["records"]) {
        if (!record.is_object() || !note(record.value("table", nlohmann::json()),
                                         KeyOf(record.value("key", nlohmann::json())),
                                         record.value("sha256", nlohmann::json(0)))) {
            return false;
        }
    }
    return true;
}

// Walks the chain from entry firstSeq on (after previousHash): its faults go to result, the
// records its entries state to stated.
void WalkChain(const CKXDatabase& database, std::int64_t firstSeq, const std::string& previousHash,
               VerifyResult& result, StatedRecords& stated, bool& covers) {
    // A gap reports its range (expected 7, found 10: "entries 7 to 9 are missing"); a lower Seq is
    // out of sequence. The walk then carries on from the entry it found, so one gap gives one
    // fault. The hash is checked only when Seq is as expected.
    std::string previous = previousHash;
    std::int64_t expectedSeq = firstSeq;
    std::string walk = "SELECT " + ColumnsToRead(database) + " FROM AuditTrail";
    KXSqlParameters from;
    // From Seq 1 the whole table is read without a condition.
    if (firstSeq > 1) {
        walk += " WHERE Seq >= ?";
        from.emplace_back(static_cast<long>(firstSeq));
    }
    database.ForEachRow(
        walk + " ORDER BY Seq", from, [&](const auto&, const std::vector<KXStoredValue>& values) {
            const Entry entry = EntryOf(values);
            ++result.entries;
            const auto name = [&entry] {
                return "entry " + std::to_string(entry.seq) + " (" + entry.action + " " +
                       entry.object + ")";
            };
            if (entry.seq != expectedSeq) {
                result.faults.push_back(
                    entry.seq > expectedSeq
                        ? (expectedSeq + 1 == entry.seq
                               ? "entry " + std::to_string(expectedSeq) + " is missing"
                               : "entries " + std::to_string(expectedSeq) + " to " +
                                     std::to_string(entry.seq - 1) + " are missing")
                        : name() + " is out of sequence");
            } else if (EntryHash(previous, entry) != entry.hash) {
                result.faults.push_back(name() +
                                        " does not match its hash: it was changed, or "
                                        "an entry before it was changed or moved");
            }
            expectedSeq = entry.seq + 1;
            previous = entry.hash;
            // Set once any entry walked is the cover entry.
            covers = covers || entry.action == kCoverAction;
            if (!NoteRecords(entry, stated)) {
                result.faults.push_back(name() + " does not name its record");
            }
        });
}

bool HasGuardedTable(const CKXDatabase& database) {
    for (const Guarded& guarded : kGuarded) {
        if (database.IsTableExists(guarded.table)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The whole chain: from Seq 1, with the first entry hashed after the empty string.
VerifyResult Verify(const CKXDatabase& database) {
    return Verify(database, 1, "");
}

VerifyResult Verify(const CKXDatabase& database, std::int64_t firstSeq,
                    const std::string& previousHash) {
    VerifyResult result;
    // Without a trail there is nothing to verify: no entries, no faults.
    if (!HasTable(database)) {
        return result;
    }
    StatedRecords stated;
    bool covers = false;
    WalkChain(database, firstSeq, previousHash, result, stated, covers);
    // The whole chain is there to say which records it covers: each guarded row must be the
    // one its last entry states. From a later entry on, only the records those entries state.
    const bool whole = firstSeq <= 1;
    // Rows without entries are looked for only when the whole chain was walked and a cover entry
    // was seen.
    const bool rowsToo = whole && covers;
    if (whole && !covers && HasGuardedTable(database)) {
        result.faults.push_back(
            "the audit trail does not cover the records yet (the database was made by an earlier "
            "version): an upgrade of the database records them");
    }
    // Counts the stated records of each table, to choose between reading a table whole and looking
    // rows up one by one.
    std::map<std::string, size_t> named;
    for (const auto& [key, record] : stated) {
        ++named[record.table];
    }
    // A table is read whole when its rows are checked or many records name it; a few records
    // are looked up one by one.
    constexpr size_t kFewRecords = 200;
    std::map<std::string, std::map<std::string, Row>> tables;
    std::set<std::string> readWhole;
    for (const Guarded& guarded : kGuarded) {
        if (database.IsTableExists(guarded.table)) {
            std::map<std::string, Row>& rows = tables[guarded.table];
            if (rowsToo || named[guarded.table] > kFewRecords) {
                rows = ReadRows(database, guarded);
                readWhole.insert(guarded.table);
            }
        }
    }
    // A table that is not read whole gets only the rows its stated records name. Tables missing
    // from the database are not in tables and are never read.
    for (const auto& [key, record] : stated) {
        const auto table = tables.find(record.table);
        if (table != tables.end() && readWhole.count(record.table) == 0) {
            for (auto& [text, row] : ReadRows(database, *GuardedTable(record.table), &record.key)) {
                table->second[text] = row;
            }
        }
    }
    for (const auto& [key, record] : stated) {
        const std::string name = RecordName(record.table, record.key, record.object) + " (entry " +
                                 std::to_string(record.seq) + ")";
        const auto table = tables.find(record.table);
        const Row* row = nullptr;
        if (table != tables.end()) {
            const auto found = table->second.find(key.second);
            row = found == table->second.end() ? nullptr : &found->second;
        }
        // A record its last entry removed is a fault only when its row is still there.
        if (!record.sha256) {
            if (row != nullptr) {
                result.faults.push_back(name + " was removed, yet it is there");
            }
        } else if (table == tables.end()) {
            result.faults.push_back(name + " is gone: its table is missing");
        } else if (row == nullptr) {
            result.faults.push_back(name + " is gone");
        } else if (row->sha256 != *record.sha256) {
            result.faults.push_back(name + " was changed since it was stored");
        } else {
            // result.records counts the stated records whose rows still match.
            ++result.records;
        }
    }
    if (rowsToo) {
        for (const Guarded& guarded : kGuarded) {
            // Every guarded row with no stated record is reported, from the rows read whole above.
            for (const auto& [text, row] : tables[guarded.table]) {
                if (stated.count({guarded.table, text}) == 0) {
                    result.faults.push_back(RecordName(guarded.table, row.key, row.object) +
                                            " has no entry in the audit trail");
                }
            }
        }
    }
    return result;
}

// True once any entry of the trail is the cover entry; false when there is no trail.
bool CoversRecords(const CKXDatabase& database) {
    bool covers = false;
    if (HasTable(database)) {
        database.ForEachRow("SELECT 1 FROM AuditTrail WHERE Action = ? LIMIT 1", {kCoverAction},
                            [&](const auto&, const auto&) { covers = true; });
    }
    return covers;
}

// Walks the chain to learn which records are stated, then appends a record.baseline entry for each
// guarded row with none, then the cover entry with their count. All of it happens in one
// transaction. With 3 such rows: 3 baseline entries, a cover entry holding records 3, and 3
// returned.
std::int64_t CoverRecords(CKXDatabase& database, const std::string& object) {
    CKXTransaction transaction(database);
    VerifyResult walked;
    StatedRecords stated;
    bool covers = false;
    WalkChain(database, 1, "", walked, stated, covers);
    std::int64_t baselined = 0;
    for (const Guarded& guarded : kGuarded) {
        if (!database.IsTableExists(guarded.table)) {
            continue;
        }
        for (const auto& [text, row] : ReadRows(database, guarded)) {
            if (stated.count({guarded.table, text}) != 0) {
                continue;  // a record its entries state, as they state it or not
            }
            // WithRecords("{}", ...) gives {"records":[state]}, the form NoteRecords reads back.
            Append(database, {"record.baseline", row.object, std::nullopt,
                              WithRecords("{}", {RecordState(database, guarded.table, row.key)})});
            ++baselined;
        }
    }
    Append(database,
           {kCoverAction, object, std::nullopt, JsonObject().Number("records", baselined).Str()});
    transaction.Commit();
    return baselined;
}

// The state of one record: {"table":T,"key":K,"sha256":"..."}, with sha256 null when the row is
// absent or its table missing. It throws for a table the trail does not cover. The key goes
// through KeyValue, so its text is the one ReadRows keys the row by.
std::string RecordState(const CKXDatabase& database, const std::string& table,
                        const KXStoredValue& key) {
    const Guarded* guarded = GuardedTable(table);
    if (guarded == nullptr) {
        throw _com_error(E_FAIL, "The audit trail does not cover the records of " + table);
    }
    const KXStoredValue value = KeyValue(table, key);
    const std::map<std::string, Row> rows = database.IsTableExists(table)
                                                ? ReadRows(database, *guarded, &value)
                                                : std::map<std::string, Row>();
    const auto row = rows.find(CanonicalValue(value));
    return JsonObject()
        .Text("table", table)
        .Raw("key", CanonicalValue(value))
        .Raw("sha256", row == rows.end() ? "null" : JsonString(row->second.sha256))
        .Str();
}

// The states of every row of table whose column equals value; empty for a table the trail does not
// cover or that does not exist.
std::vector<std::string> RecordStates(const CKXDatabase& database, const std::string& table,
                                      const std::string& column, const KXStoredValue& value) {
    const Guarded* guarded = GuardedTable(table);
    std::vector<std::string> states;
    if (guarded == nullptr || !database.IsTableExists(table)) {
        return states;
    }
    database.ForEachRow("SELECT " + QuoteName(guarded->key) + " FROM " + QuoteName(table) +
                            " WHERE " + QuoteName(column) + " = ?",
                        {ParameterOf(value)},
                        [&](const auto&, const std::vector<KXStoredValue>& values) {
                            states.push_back(RecordState(database, table, values[0]));
                        });
    return states;
}

// Inserts "records":[...] before the last closing brace of object. The comma goes in only when the
// object already has a member, judged by any colon in it. "{}" gives {"records":[S]}, and {"a":1}
// gives {"a":1,"records":[S]}. Text with no closing brace throws.
std::string WithRecords(const std::string& object, const std::vector<std::string>& states) {
    std::string records = "[";
    for (const std::string& state : states) {
        // A size above 1 means a state already follows the opening bracket.
        records += (records.size() > 1 ? "," : "") + state;
    }
    records += "]";
    const std::string member = JsonString("records") + ":" + records;
    const size_t close = object.rfind('}');
    if (close == std::string::npos) {
        throw _com_error(E_FAIL, "Not a JSON object: " + object);
    }
    return object.substr(0, close) + (object.find(':') == std::string::npos ? "" : ",") + member +
           object.substr(close);
}

// Appends "key":json with a comma between members. json goes in as given, so callers of Raw must
// pass valid JSON text.
JsonObject& JsonObject::Add(const std::string& key, const std::string& json) {
    m_body += (m_body.empty() ? "" : ",") + JsonString(key) + ":" + json;
    return *this;
}

JsonObject& JsonObject::Text(const std::string& key, const std::string& value) {
    return Add(key, JsonString(value));
}

// The number as decimal text, unquoted.
JsonObject& JsonObject::Number(const std::string& key, std::int64_t value) {
    return Add(key, std::to_string(value));
}

JsonObject& JsonObject::Boolean(const std::string& key, bool value) {
    return Add(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(const std::string& key) {
    return Add(key, "null");
}

// The value goes in unescaped: a quoted string, a number, null, or a whole object or array such as
// a canonical row.
JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
    return Add(key, json);
}

}  // namespace kxv::audit
