// The sync asks the server which rows and audit entries of this instrument it holds, checks
// the local audit chain from the server's last entry on, reads the validation database once
// and adds what the server lacks: first the specifications and control numbers, then the runs
// in batches, each run's row and its results in the same transaction, then the signatures and
// the audit entries.
#include "server/LabSync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pqxx/pqxx>
#include <set>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/utility/CKaxonInterface.h"
#include "server/LabTables.h"
#include "stores/AuditTrail.h"

namespace kxv::server {

namespace {

using Value = std::optional<std::string>;  // as sent to the server; nullopt is NULL
using Row = std::vector<Value>;

// The rows of a table that keeps NULL texts, each value as it is stored.
std::vector<Row> ReadLocalWithNulls(const CKXDatabase& database, const LabTable& table) {
    std::vector<Row> rows;
    if (!database.IsTableExists(table.local.c_str())) {
        return rows;  // a database that has never been opened since the table came
    }
    std::string columns;
    for (const Column& column : table.columns) {
        columns += (columns.empty() ? "" : ", ") + column.name;
    }
    database.ForEachRow(
        "select " + columns + " from " + table.local, {},
        [&](const std::vector<std::string>&, const std::vector<KXStoredValue>& values) {
            Row row(table.columns.size());
            for (size_t i = 0; i < row.size(); ++i) {
                const KXStoredValue& value = values[i];
                if (const auto* text = std::get_if<std::string>(&value)) {
                    row[i] = *text;
                } else if (const auto* integer = std::get_if<long long>(&value)) {
                    row[i] = table.columns[i].kind == Kind::Double
                                 ? NumberText(static_cast<double>(*integer))
                                 : std::to_string(*integer);
                } else if (const auto* real = std::get_if<double>(&value)) {
                    row[i] = table.columns[i].kind == Kind::Long
                                 ? std::to_string(static_cast<long long>(*real))
                                 : NumberText(*real);
                }
            }
            rows.push_back(std::move(row));
        });
    return rows;
}

std::vector<Row> ReadLocal(CKXDatabase& database, const LabTable& table) {
    if (table.nullTexts) {
        return ReadLocalWithNulls(database, table);
    }
    const size_t n = table.columns.size();
    std::vector<CString> texts(n);
    std::vector<long> longs(n);
    std::vector<double> doubles(n);
    CKXTblDataSet set(database);
    for (size_t i = 0; i < n; ++i) {
        const Column& column = table.columns[i];
        switch (column.kind) {
            case Kind::Text:
                set.BindStringData(column.name.c_str(), texts[i]);
                break;
            case Kind::Long:
                set.BindLongData(column.name.c_str(), longs[i]);
                break;
            case Kind::Double:
                set.BindDoubleData(column.name.c_str(), doubles[i]);
                break;
        }
    }
    set.Open(CString("select * from ") + table.local.c_str());
    std::vector<Row> rows;
    for (; !set.IsEndOfFile(); set.MoveNext()) {
        Row row(n);
        for (size_t i = 0; i < n; ++i) {
            switch (table.columns[i].kind) {
                case Kind::Text:
                    row[i] = texts[i].str();
                    break;
                case Kind::Long:
                    row[i] = std::to_string(longs[i]);
                    break;
                case Kind::Double:
                    if (!std::isnan(doubles[i])) {
                        row[i] = NumberText(doubles[i]);
                    }
                    break;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

size_t ColumnIndex(const LabTable& table, const std::string& name) {
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].name == name) {
            return i;
        }
    }
    throw std::logic_error("no column " + name + " in " + table.local);
}

// The columns that identify a row: the key, or every column of a history table.
std::vector<size_t> KeyColumns(const LabTable& table) {
    std::vector<size_t> key;
    if (table.key.empty()) {
        for (size_t i = 0; i < table.columns.size(); ++i) {
            key.push_back(i);
        }
    }
    for (const std::string& name : table.key) {
        key.push_back(ColumnIndex(table, name));
    }
    return key;
}

std::string KeyText(const Row& row, const std::vector<size_t>& key) {
    std::string text;
    for (size_t i : key) {
        text += row[i] ? *row[i] : "\x1e";
        text += '\x1f';
    }
    return text;
}

// The keys of the rows the server holds for this instrument, in the form KeyText gives.
std::set<std::string> ServerKeys(pqxx::transaction_base& tx, const LabTable& table,
                                 const std::string& serial) {
    const std::vector<size_t> key = KeyColumns(table);
    std::string columns;
    for (size_t i : key) {
        columns += (columns.empty() ? "" : ", ") + table.columns[i].name;
    }
    const pqxx::result result = tx.exec_params(
        "select " + columns + " from " + kLabSchema + "." + table.lab + " where Instrument = $1",
        serial);
    std::set<std::string> keys;
    for (const pqxx::row& r : result) {
        Row row(table.columns.size());
        for (size_t k = 0; k < key.size(); ++k) {
            const pqxx::field field = r[static_cast<pqxx::row::size_type>(k)];
            if (field.is_null()) {
                continue;
            }
            const std::string text = field.c_str();
            row[key[k]] = table.columns[key[k]].kind == Kind::Double
                              ? NumberText(std::strtod(text.c_str(), nullptr))
                              : text;
        }
        keys.insert(KeyText(row, key));
    }
    return keys;
}

// Adds rows in statements of many rows each, within the caller's transaction.
void InsertRows(pqxx::transaction_base& tx, const LabTable& table, const std::string& serial,
                const std::vector<const Row*>& rows) {
    const size_t perRow = table.columns.size() + 1;
    const size_t rowsPerStatement = std::max<size_t>(1, 30000 / perRow);
    std::string head = std::string("insert into ") + kLabSchema + "." + table.lab + "(Instrument";
    for (const Column& column : table.columns) {
        head += ", " + column.name;
    }
    head += ") values ";
    for (size_t first = 0; first < rows.size(); first += rowsPerStatement) {
        const size_t last = std::min(rows.size(), first + rowsPerStatement);
        std::string sql = head;
        std::vector<const char*> values;
        values.reserve((last - first) * perRow);
        for (size_t r = first; r < last; ++r) {
            sql += r == first ? "(" : ", (";
            for (size_t c = 0; c < perRow; ++c) {
                values.push_back(c == 0              ? serial.c_str()
                                 : (*rows[r])[c - 1] ? (*rows[r])[c - 1]->c_str()
                                                     : nullptr);
                sql += (c ? ", $" : "$") + std::to_string(values.size());
            }
            sql += ")";
        }
        tx.exec_params(sql, pqxx::prepare::make_dynamic_params(values));
    }
}

constexpr size_t kAuditBatch = 1000;
constexpr size_t kSignatureBatch = 1000;

// Adds entries [first, last) in one statement; each carries the hash of the entry before it
// (before: that of the entry before entries[0]).
void InsertEntries(pqxx::transaction_base& tx, const std::string& serial,
                   const std::vector<audit::Entry>& entries, const std::string& before,
                   size_t first, size_t last) {
    std::string sql = std::string("insert into ") + kLabSchema +
                      ".AuditEntries(Instrument, Seq, Date_Time, UserName, Action, Object, "
                      "OldValue, NewValue, Reason, Hash, PrevHash, SystemUser) values ";
    std::vector<std::string> seqs;
    seqs.reserve(last - first);
    std::vector<const char*> values;
    for (size_t i = first; i < last; ++i) {
        const audit::Entry& e = entries[i];
        seqs.push_back(std::to_string(e.seq));
        const auto optional = [](const std::optional<std::string>& text) {
            return text ? text->c_str() : nullptr;
        };
        const char* row[] = {serial.c_str(),
                             seqs.back().c_str(),
                             e.time.c_str(),
                             e.user.c_str(),
                             e.action.c_str(),
                             e.object.c_str(),
                             optional(e.oldValue),
                             optional(e.newValue),
                             optional(e.reason),
                             e.hash.c_str(),
                             i == 0 ? before.c_str() : entries[i - 1].hash.c_str(),
                             optional(e.systemUser)};
        sql += i == first ? "(" : ", (";
        for (size_t c = 0; c < std::size(row); ++c) {
            values.push_back(row[c]);
            sql += (c ? ", $" : "$") + std::to_string(values.size());
        }
        sql += ")";
    }
    tx.exec_params(sql, pqxx::prepare::make_dynamic_params(values));
}

// The serial number of the newest run that has one.
std::string NewestSerial(const CKXDatabase& database) {
    std::string found;
    database.ForEachRow(
        "select SerialNumber from ValidationResults where SerialNumber <> '' and Date_Time is "
        "not null order by Date_Time desc limit 1",
        {}, [&](const auto&, const std::vector<KXStoredValue>& values) {
            if (const auto* text = std::get_if<std::string>(&values[0])) {
                found = *text;
            } else if (const auto* integer = std::get_if<long long>(&values[0])) {
                found = std::to_string(*integer);
            }
        });
    return found;
}

std::int64_t LocalEntryCount(const CKXDatabase& database) {
    std::int64_t count = 0;
    if (!audit::HasTable(database)) {
        return count;
    }
    database.ForEachRow("select count(*) from AuditTrail", {},
                        [&](const auto&, const std::vector<KXStoredValue>& values) {
                            count = std::get<long long>(values[0]);
                        });
    return count;
}

// The local audit entries the server lacks. Only an intact chain leaves the instrument: the
// chain the server holds for this instrument (heldSeq entries, the last with heldHash) must
// be a beginning of the local one, and the local entries after it must chain from it and
// their result.store records match the rows; the whole chain is verified when the server
// holds none of it. The entries the server holds were verified when they were pushed; the
// server keeps them as they were.
std::vector<audit::Entry> EntriesToPush(const CKXDatabase& database, const std::string& path,
                                        const std::string& serial, std::int64_t heldSeq,
                                        const std::string& heldHash) {
    // From entry heldSeq on (all of them when the server holds none).
    std::vector<audit::Entry> entries =
        audit::HasTable(database) ? audit::ReadEntries(database, {"", "", "", "", heldSeq})
                                  : std::vector<audit::Entry>();
    std::string fault;
    if (heldSeq > 0) {
        if (entries.empty()) {
            throw ChainRefused("the lab server holds " + std::to_string(heldSeq) +
                               " audit entries of " + serial + ", this database only " +
                               std::to_string(LocalEntryCount(database)) +
                               ": it is not the database they came from; nothing was pushed");
        }
        if (entries.front().seq == heldSeq && entries.front().hash != heldHash) {
            throw ChainRefused("audit entry " + std::to_string(heldSeq) +
                               " of this database is not the one the lab server holds for " +
                               serial + ": the audit trails fork; nothing was pushed");
        }
        if (entries.front().seq != heldSeq) {
            fault = "entry " + std::to_string(heldSeq) + " is missing";
        }
        entries.erase(entries.begin());
    }
    if (fault.empty()) {
        const audit::VerifyResult verified =
            heldSeq > 0 ? audit::Verify(database, heldSeq + 1, heldHash) : audit::Verify(database);
        if (!verified.Ok()) {
            fault = verified.faults.front();
        }
    }
    for (size_t i = 0; i < entries.size() && fault.empty(); ++i) {
        if (entries[i].seq != heldSeq + static_cast<std::int64_t>(i) + 1) {
            fault = "a gap before entry " + std::to_string(entries[i].seq);
        }
    }
    if (!fault.empty()) {
        throw ChainRefused("the audit trail of " + path + " does not verify (" + fault +
                           "); nothing was pushed");
    }
    return entries;
}

}  // namespace

size_t SyncCounts::runs() const {
    const auto found = added.find("ValidationResults");
    return found == added.end() ? 0 : found->second;
}

size_t SyncCounts::results() const {
    size_t count = 0;
    for (const char* table :
         {"OpticalResults", "ReporterResults", "ClassifyResults", "FluidicsResults"}) {
        const auto found = added.find(table);
        count += found == added.end() ? 0 : found->second;
    }
    return count;
}

size_t SyncCounts::total() const {
    size_t count = 0;
    for (const auto& entry : added) {
        count += entry.second;
    }
    return count;
}

SyncCounts Sync(LabServer& server, const SyncOptions& options) {
    std::vector<LabTable> tables = LabTables();
    // Signatures go after the runs they sign.
    tables.push_back(SignatureTable());
    const size_t signatures = tables.size() - 1;

    CKXDatabase database;
    database.OpenForReading(options.databasePath.c_str(), CKaxonInterface::GetKXDatabasePassword());
    SyncCounts counts;
    counts.serialNumber = options.serialNumber;
    if (counts.serialNumber.empty()) {
        counts.serialNumber = NewestSerial(database);
    }
    if (counts.serialNumber.empty()) {
        throw ServerUsageError(
            "no run of this database names its instrument's serial number: give --serial");
    }
    const std::string& serial = counts.serialNumber;
    for (const LabTable& table : tables) {
        counts.added[table.lab] = 0;
    }
    counts.added["AuditEntries"] = 0;

    server.RequireSchema();
    pqxx::connection& connection = server.Connection();
    try {
        // What the server holds, seen at one moment.
        std::vector<std::set<std::string>> held(tables.size());
        std::int64_t heldSeq = 0;
        std::string heldHash;
        {
            pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(connection);
            for (size_t t = 0; t < tables.size(); ++t) {
                held[t] = ServerKeys(tx, tables[t], serial);
            }
            const pqxx::result last =
                tx.exec_params(std::string("select Seq, Hash from ") + kLabSchema +
                                   ".AuditEntries where Instrument = $1 order by Seq desc limit 1",
                               serial);
            if (!last.empty()) {
                heldSeq = last[0][0].as<std::int64_t>();
                heldHash = last[0][1].as<std::string>();
            }
        }
        // The entries first, then the rows: every run an entry pushed here records goes with it
        // (or went before).
        const std::vector<audit::Entry> entries =
            EntriesToPush(database, options.databasePath, serial, heldSeq, heldHash);
        std::vector<std::vector<Row>> local(tables.size());
        for (size_t t = 0; t < tables.size(); ++t) {
            local[t] = ReadLocal(database, tables[t]);
        }
        database.Close();

        std::vector<std::vector<const Row*>> missing(tables.size());
        for (size_t t = 0; t < tables.size(); ++t) {
            const std::vector<size_t> key = KeyColumns(tables[t]);
            std::set<std::string> seen;  // a history table may hold a row twice locally
            for (const Row& row : local[t]) {
                const std::string text = KeyText(row, key);
                if (held[t].count(text) == 0 && seen.insert(text).second) {
                    missing[t].push_back(&row);
                }
            }
        }

        // The instrument, its specifications and control numbers: one transaction.
        {
            pqxx::work tx(connection);
            tx.exec_params(std::string("insert into ") + kLabSchema +
                               ".Instruments(SerialNumber) values ($1) on conflict do nothing",
                           serial);
            for (size_t t = 0; t < tables.size(); ++t) {
                if (!tables[t].perRun && t != signatures) {
                    InsertRows(tx, tables[t], serial, missing[t]);
                    counts.added[tables[t].lab] = missing[t].size();
                }
            }
            tx.commit();
        }

        // The runs, oldest first, each with every row of it the server lacks.
        const size_t timeColumn = ColumnIndex(LabTableNamed("ValidationResults"), "Date_Time");
        std::map<double, std::vector<std::pair<size_t, const Row*>>> runs;
        for (size_t t = 0; t < tables.size(); ++t) {
            if (tables[t].perRun) {
                for (const Row* row : missing[t]) {
                    runs[std::strtod((*row)[timeColumn]->c_str(), nullptr)].push_back({t, row});
                }
            }
        }
        const size_t batch = std::max<size_t>(1, options.batchRuns);
        size_t done = 0;
        for (auto run = runs.begin(); run != runs.end();) {
            std::vector<std::vector<const Row*>> rows(tables.size());
            size_t inBatch = 0;
            for (; run != runs.end() && inBatch < batch; ++run, ++inBatch) {
                for (const auto& [t, row] : run->second) {
                    rows[t].push_back(row);
                }
            }
            pqxx::work tx(connection);
            for (size_t t = 0; t < tables.size(); ++t) {
                if (!rows[t].empty()) {
                    InsertRows(tx, tables[t], serial, rows[t]);
                }
            }
            tx.commit();
            for (size_t t = 0; t < tables.size(); ++t) {
                counts.added[tables[t].lab] += rows[t].size();
            }
            done += inBatch;
            if (options.progress) {
                options.progress(done, runs.size());
            }
        }

        // The signatures, as the instrument holds them: a signature of a run changed since it
        // was signed goes too, and tells so by its hash.
        for (size_t first = 0; first < missing[signatures].size(); first += kSignatureBatch) {
            const size_t last = std::min(missing[signatures].size(), first + kSignatureBatch);
            pqxx::work tx(connection);
            InsertRows(tx, tables[signatures], serial,
                       std::vector<const Row*>(missing[signatures].begin() + first,
                                               missing[signatures].begin() + last));
            tx.commit();
            counts.added[tables[signatures].lab] += last - first;
        }

        // The audit entries the server lacks, oldest first, each with the hash it follows.
        for (size_t first = 0; first < entries.size(); first += kAuditBatch) {
            const size_t last = std::min(entries.size(), first + kAuditBatch);
            pqxx::work tx(connection);
            InsertEntries(tx, serial, entries, heldHash, first, last);
            tx.commit();
            counts.added["AuditEntries"] += last - first;
        }
    } catch (const pqxx::sql_error& e) {
        if (e.sqlstate() == "KX001") {
            throw ChainRefused("the lab server refused the audit entries: " + OneLine(e.what()));
        }
        throw ServerError("the lab server refused the sync: " + OneLine(e.what()));
    } catch (const pqxx::broken_connection& e) {
        throw ServerError("lost the lab server: " + OneLine(e.what()));
    } catch (const pqxx::in_doubt_error& e) {
        throw ServerError("lost the lab server during a commit; sync again: " + OneLine(e.what()));
    }
    return counts;
}

}  // namespace kxv::server
