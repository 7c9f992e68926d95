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
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/types/ComError.h"

namespace kxv::audit {

namespace {

std::mutex g_operatorMutex;
Operator g_operator;

constexpr char kCreate[] =
    "CREATE TABLE AuditTrail(Seq INTEGER PRIMARY KEY, Date_Time TEXT NOT NULL, "
    "UserName TEXT NOT NULL, Action TEXT NOT NULL, Object TEXT NOT NULL, OldValue TEXT, "
    "NewValue TEXT, Reason TEXT, Hash TEXT NOT NULL)";
constexpr char kColumns[] =
    "Seq, Date_Time, UserName, Action, Object, OldValue, NewValue, "
    "Reason, Hash";

std::optional<std::string> OptionalText(const KXStoredValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return std::nullopt;
}

std::string Text(const KXStoredValue& value) {
    return OptionalText(value).value_or(std::string());
}

std::int64_t Integer(const KXStoredValue& value) {
    if (const auto* integer = std::get_if<long long>(&value)) {
        return *integer;
    }
    return 0;
}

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
    return entry;
}

std::string JsonOrNull(const std::optional<std::string>& text) {
    return text ? JsonString(*text) : "null";
}

CKXSqlParameter ParameterOf(const std::optional<std::string>& text) {
    // A NaN double is bound as NULL.
    return text ? CKXSqlParameter(CString(*text)) : CKXSqlParameter(std::nan(""));
}

// A table name in SQL. Names are ours, never outside input; they are quoted all the same.
std::string QuoteName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// The procedure tables whose rows result.store entries stand for.
constexpr const char* kRunTables[] = {"ValidationResults", "OpticalResults", "ReporterResults",
                                      "ClassifyResults", "FluidicsResults"};

double Number(const KXStoredValue& value) {
    if (const auto* integer = std::get_if<long long>(&value)) {
        return static_cast<double>(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    return std::nan("");
}

void Write(CKXDatabase& database, const Entry& entry) {
    database.ExecuteSqlCommand(
        std::string("INSERT INTO AuditTrail(") + kColumns + ") VALUES(?,?,?,?,?,?,?,?,?)",
        {static_cast<long>(entry.seq), CString(entry.time), CString(entry.user),
         CString(entry.action), CString(entry.object), ParameterOf(entry.oldValue),
         ParameterOf(entry.newValue), ParameterOf(entry.reason), CString(entry.hash)});
}

}  // namespace

void SetOperator(const Operator& who) {
    const std::lock_guard<std::mutex> lock(g_operatorMutex);
    g_operator = who;
}

Operator CurrentOperator() {
    Operator who;
    {
        const std::lock_guard<std::mutex> lock(g_operatorMutex);
        who = g_operator;
    }
    if (who.user.empty()) {
        who.user = SystemUserName();
    }
    return who;
}

std::string SystemUserName() {
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return "uid " + std::to_string(getuid());
}

void CreateTable(CKXDatabase& database) {
    database.ExecuteSqlCommand(kCreate);
}

bool HasTable(const CKXDatabase& database) {
    return database.IsTableExists(kTableName);
}

Entry Append(CKXDatabase& database, const Change& change) {
    return Append(database, change, CurrentOperator());
}

Entry Append(CKXDatabase& database, const Change& change, const Operator& who) {
    CKXTransaction transaction(database);
    Entry entry;
    std::string previous;
    database.ForEachRow("SELECT Seq, Hash FROM AuditTrail ORDER BY Seq DESC LIMIT 1", {},
                        [&](const auto&, const std::vector<KXStoredValue>& values) {
                            entry.seq = Integer(values[0]);
                            previous = Text(values[1]);
                        });
    ++entry.seq;
    entry.time = NowIso();
    entry.user = who.user.empty() ? SystemUserName() : who.user;
    entry.action = change.action;
    entry.object = change.object;
    entry.oldValue = change.oldValue;
    entry.newValue = change.newValue;
    entry.reason = who.reason;
    entry.hash = EntryHash(previous, entry);
    Write(database, entry);
    transaction.Commit();
    return entry;
}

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

std::string CanonicalForm(const Entry& entry) {
    return "[" + std::to_string(entry.seq) + "," + JsonString(entry.time) + "," +
           JsonString(entry.user) + "," + JsonString(entry.action) + "," +
           JsonString(entry.object) + "," + JsonOrNull(entry.oldValue) + "," +
           JsonOrNull(entry.newValue) + "," + JsonOrNull(entry.reason) + "]";
}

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

std::string EntryHash(const std::string& previousHash, const Entry& entry) {
    return Sha256Hex(previousHash + CanonicalForm(entry));
}

std::vector<Entry> ReadEntries(const CKXDatabase& database, const Filter& filter) {
    std::vector<Entry> entries;
    if (!HasTable(database)) {
        return entries;
    }
    std::string sql = std::string("SELECT ") + kColumns + " FROM AuditTrail WHERE 1";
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

std::string RunRowsSha256(const CKXDatabase& database, const COleDateTime& run) {
    return Sha256Hex(RunRowsCanonicalForm(database, run));
}

std::string NowIso() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string IsoTime(const COleDateTime& time) {
    return time.Format("%Y-%m-%dT%H:%M:%SZ").str();
}

std::string RunKey(const COleDateTime& run) {
    return IsoTime(run);
}

Entry AppendResultStore(CKXDatabase& database, const std::string& procedure,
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
    return Append(database, {"result.store", RunKey(run) + " " + procedure, std::nullopt, value});
}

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

VerifyResult Verify(const CKXDatabase& database) {
    return Verify(database, 1, "");
}

VerifyResult Verify(const CKXDatabase& database, std::int64_t firstSeq,
                    const std::string& previousHash) {
    VerifyResult result;
    if (!HasTable(database)) {
        return result;
    }
    std::string previous = previousHash;
    std::int64_t expectedSeq = firstSeq;
    struct Record {
        std::int64_t seq;
        std::string table;
        double dateTime;
        std::string sha256;
        std::string object;
    };
    std::vector<Record> records;
    std::string walk = std::string("SELECT ") + kColumns + " FROM AuditTrail";
    KXSqlParameters from;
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
            if (entry.action != "result.store" || !entry.newValue) {
                return;
            }
            const auto value = nlohmann::json::parse(*entry.newValue, nullptr, false);
            if (value.is_discarded() || !value.is_object() || !value.contains("table") ||
                !value["table"].is_string() || !value.contains("date_time") ||
                !value["date_time"].is_number() || !value.contains("sha256") ||
                !value["sha256"].is_string()) {
                result.faults.push_back(name() + " does not name its record");
                return;
            }
            records.push_back({entry.seq, value["table"].get<std::string>(),
                               value["date_time"].get<double>(), value["sha256"].get<std::string>(),
                               entry.object});
        });
    // Each table that many records name is read once: the hash of every row by its
    // Date_Time. A few records (the entries after a first Seq) are looked up one by one.
    std::map<std::string, size_t> named;
    for (const Record& record : records) {
        ++named[record.table];
    }
    constexpr size_t kFewRecords = 200;
    std::map<std::string, std::map<double, std::string>> hashes;
    for (const Record& record : records) {
        const bool few = named[record.table] <= kFewRecords;
        if ((!few && hashes.count(record.table) != 0) || !database.IsTableExists(record.table)) {
            continue;
        }
        std::map<double, std::string>& rows = hashes[record.table];
        if (few) {
            if (const auto row = CanonicalRow(database, record.table, record.dateTime)) {
                rows[record.dateTime] = Sha256Hex(*row);
            }
            continue;
        }
        database.ForEachRow(
            "SELECT * FROM " + QuoteName(record.table), {},
            [&](const std::vector<std::string>& columns, const std::vector<KXStoredValue>& values) {
                double key = 0;
                for (size_t i = 0; i < columns.size(); ++i) {
                    if (columns[i] == "Date_Time") {
                        key = Number(values[i]);
                    }
                }
                rows[key] = Sha256Hex(RowText(columns, values));
            });
    }
    for (const Record& record : records) {
        const std::string name = "record " + record.table + " of run " + record.object +
                                 " (entry " + std::to_string(record.seq) + ")";
        const auto table = hashes.find(record.table);
        if (table == hashes.end()) {
            result.faults.push_back(name + " is gone: its table is missing");
            continue;
        }
        const auto row = table->second.find(record.dateTime);
        if (row == table->second.end()) {
            result.faults.push_back(name + " is gone");
        } else if (row->second != record.sha256) {
            result.faults.push_back(name + " was changed since it was stored");
        } else {
            ++result.records;
        }
    }
    return result;
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& json) {
    m_body += (m_body.empty() ? "" : ",") + JsonString(key) + ":" + json;
    return *this;
}

JsonObject& JsonObject::Text(const std::string& key, const std::string& value) {
    return Add(key, JsonString(value));
}

JsonObject& JsonObject::Number(const std::string& key, std::int64_t value) {
    return Add(key, std::to_string(value));
}

JsonObject& JsonObject::Boolean(const std::string& key, bool value) {
    return Add(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(const std::string& key) {
    return Add(key, "null");
}

JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
    return Add(key, json);
}

}  // namespace kxv::audit
