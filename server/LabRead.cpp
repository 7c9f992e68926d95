// Lab reads. A trend is three statements on the server for any number of instruments: the
// newest run of each, their points, their specifications. Results are copied, instrument by
// instrument, into a temporary validation database in a private folder and read through the
// data manager.
#include "server/LabRead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <pqxx/pqxx>
#include <random>
#include <type_traits>
#include <variant>

#include "platform/database/KXDatabase.h"
#include "platform/excel/ExternalPrograms.h"
#include "platform/utility/CKaxonInterface.h"
#include "server/LabTables.h"
#include "specs/CKXSpecificationsHandler.h"
#include "stores/TrendReader.h"

namespace kxv::server {

namespace {

using Snapshot = pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>;

std::string Lab(const std::string& table) {
    return std::string(kLabSchema) + "." + table;
}

// A statement's text with the values of its $1, $2 ... beside it.
struct Statement {
    std::string sql;
    std::vector<std::string> values;

    // "$n" of a new value.
    std::string Bind(const std::string& value) {
        values.push_back(value);
        return "$" + std::to_string(values.size());
    }
    pqxx::result Run(pqxx::transaction_base& tx) const {
        return tx.exec_params(sql, pqxx::prepare::make_dynamic_params(values));
    }
};

// The filter's conditions on the runs (alias v) in the server's terms. Its serial number is
// left out: on the server the instrument is chosen by the serial number it syncs under.
std::string Conditions(store::RunFilter filter, Statement& statement) {
    filter.serialNumber.clear();
    KXSqlParameters parameters;
    const std::string sql = filter.Conditions("v", parameters);
    std::string text;
    size_t next = 0;
    for (char c : sql) {
        if (c != '?') {
            text += c;
            continue;
        }
        text += std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, CString>) {
                    return statement.Bind(value.str());
                } else if constexpr (std::is_same_v<T, long>) {
                    return statement.Bind(std::to_string(value));
                } else if constexpr (std::is_same_v<T, double>) {
                    return statement.Bind(NumberText(value));
                } else {
                    return statement.Bind(NumberText(value.m_dt));
                }
            },
            parameters.at(next++).GetValue());
    }
    return text;
}

// " and column in (...)" of the chosen instruments; nothing when they are all the server's.
std::string AmongInstruments(const std::string& column, const std::vector<std::string>& chosen,
                             bool all, Statement& statement) {
    if (all) {
        return "";
    }
    std::string list;
    for (const std::string& serial : chosen) {
        list += (list.empty() ? "" : ", ") + statement.Bind(serial);
    }
    return " and " + column + " in (" + list + ")";
}

std::string Text(const pqxx::field& field) {
    return field.is_null() ? std::string() : std::string(field.c_str());
}

pqxx::result Read(pqxx::transaction_base& tx, const Statement& statement) {
    try {
        return statement.Run(tx);
    } catch (const pqxx::sql_error& e) {
        throw ServerError("the lab server refused a read: " + OneLine(e.what()));
    }
}

// The instruments of serials (every one when empty), sorted and each once; ServerUsageError
// for one the server does not hold. all: every instrument the server holds is chosen.
std::vector<std::string> Chosen(LabServer& server, const std::vector<std::string>& serials,
                                bool& all) {
    const std::vector<std::string> held = LabInstruments(server);  // sorted by bytes
    std::vector<std::string> chosen = serials.empty() ? held : serials;
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    for (const std::string& serial : chosen) {
        if (!std::binary_search(held.begin(), held.end(), serial)) {
            throw ServerUsageError("the lab server holds no instrument " + serial);
        }
    }
    all = chosen == held;
    return chosen;
}

// The statement that reads a lab table's rows of one instrument (as the local table holds
// them) into a validation database. A history table gives the state last seen of each row.
Statement InstrumentRows(const LabTable& table, const std::string& serial,
                         const store::RunFilter& filter) {
    std::string columns;
    for (const Column& column : table.columns) {
        columns += (columns.empty() ? "" : ", ") + column.name;
    }
    Statement statement;
    const std::string instrument = statement.Bind(serial);
    if (table.key.empty()) {
        const std::string first = table.columns.front().name;
        statement.sql = "select distinct on (" + first + ") " + columns + " from " +
                        Lab(table.lab) + " where Instrument = " + instrument + " order by " +
                        first + ", Synced desc";
        return statement;
    }
    statement.sql =
        "select " + columns + " from " + Lab(table.lab) + " t where Instrument = " + instrument;
    if (table.perRun) {
        // Only the runs the filter takes.
        statement.sql += " and t.Date_Time in (select v.Date_Time from " +
                         Lab("ValidationResults") + " v where v.Instrument = " + instrument +
                         Conditions(filter, statement) + ")";
    }
    return statement;
}

// "insert into T(...) values (?, ...)" of a lab table's local table.
CString LocalInsert(const LabTable& table) {
    std::string columns;
    std::string marks;
    for (const Column& column : table.columns) {
        columns += (columns.empty() ? "" : ", ") + column.name;
        marks += marks.empty() ? "?" : ", ?";
    }
    return ("insert into " + table.local + "(" + columns + ") values (" + marks + ")").c_str();
}

// The table's columns in a server row, from field `first` on, as the local table takes them.
KXSqlParameters LocalValues(const LabTable& table, const pqxx::row& row,
                            pqxx::row::size_type first) {
    KXSqlParameters parameters;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const pqxx::field field = row[first + static_cast<pqxx::row::size_type>(i)];
        switch (table.columns[i].kind) {
            case Kind::Text:
                parameters.emplace_back(CString(Text(field)));
                break;
            case Kind::Long:
                parameters.emplace_back(field.is_null() ? 0L : field.as<long>());
                break;
            case Kind::Double:
                parameters.emplace_back(field.is_null() ? std::nan("") : field.as<double>());
                break;
        }
    }
    return parameters;
}

// Replaces the rows of the database's tables by the instrument's rows on the server.
void CopyInstrument(pqxx::transaction_base& tx, const std::string& serial,
                    const store::RunFilter& filter, CKXDatabase& database) {
    const std::vector<LabTable>& tables = LabTables();
    CKXTransaction local(database, true);
    for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
        database.ExecuteSqlCommand(CString("delete from ") + table->local.c_str());
    }
    for (const LabTable& table : tables) {
        const CString insert = LocalInsert(table);
        for (const pqxx::row& row : Read(tx, InstrumentRows(table, serial, filter))) {
            database.ExecuteSqlCommand(insert, LocalValues(table, row, 0));
        }
    }
    local.Commit();
}

// The limits of the instruments' specifications. Instruments that hold the same
// specification rows share one reading of them; the rows are put into a scratch validation
// database and read by the specification store, as an instrument reads its own.
class SpecLimits {
public:
    SpecLimits(pqxx::transaction_base& tx, const std::vector<std::string>& instruments) {
        Statement statement;
        std::string list;
        for (const std::string& serial : instruments) {
            list += (list.empty() ? "" : ", ") + statement.Bind(serial);
        }
        const std::vector<LabTable>& tables = LabTables();
        for (size_t t = 0; t < tables.size(); ++t) {
            const LabTable& table = tables[t];
            if (!table.perRun && !table.key.empty()) {  // the specification tables
                std::string columns;
                for (const Column& column : table.columns) {
                    columns += ", " + column.name;
                }
                statement.sql = "select Instrument" + columns + " from " + Lab(table.lab) +
                                " where Instrument in (" + list + ") order by Instrument" + columns;
                for (const pqxx::row& row : Read(tx, statement)) {
                    Rows& rows = m_rows[Text(row[0])];
                    rows.text += table.lab + '\x1e';
                    for (pqxx::row::size_type i = 1; i < row.size(); ++i) {
                        rows.text += (row[i].is_null() ? "\x1d" : Text(row[i])) + '\x1f';
                    }
                    rows.tables[t].push_back(row);
                }
            }
        }
    }

    std::optional<trend::Limits> Of(const std::string& instrument, const std::string& spec,
                                    bool high, const trend::Metric& metric) {
        const Rows& rows = m_rows[instrument];
        const std::string key = rows.text + '\x1c' + spec + (high ? "\x1cH" : "\x1cL");
        const auto found = m_limits.find(key);
        if (found != m_limits.end()) {
            return found->second;
        }
        std::optional<trend::Limits> limits;
        CKXDatabase& database = Scratch();
        {
            // Never committed: the rows are seen by this connection only, and go with it.
            CKXTransaction transaction(database, true);
            const CKXSpecificationsHandler specs(database);
            const std::vector<LabTable>& tables = LabTables();
            for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
                if (!table->perRun && !table->key.empty()) {
                    database.ExecuteSqlCommand(CString("delete from ") + table->local.c_str());
                }
            }
            for (const auto& [index, list] : rows.tables) {
                const CString insert = LocalInsert(tables[index]);
                for (const pqxx::row& row : list) {
                    database.ExecuteSqlCommand(insert, LocalValues(tables[index], row, 1));
                }
            }
            CValidationSpecSet* low = nullptr;
            CValidationSpecSet* highSet = nullptr;
            if (specs.GetSpecificationData(spec.c_str(), low, highSet)) {
                const std::unique_ptr<CValidationSpecSet> lowOwned(low), highOwned(highSet);
                const CValidationSpecSet* set = high ? highOwned.get() : lowOwned.get();
                if (set != nullptr) {
                    limits = trend::LimitsOf(metric, *set);
                }
            }
        }
        m_limits[key] = limits;
        return limits;
    }

private:
    struct Rows {
        std::string text;  // every row, for telling instruments with the same rows apart
        // By index in LabTables: referenced tables first. Each row begins with Instrument.
        std::map<size_t, std::vector<pqxx::row>> tables;
    };

    CKXDatabase& Scratch() {
        if (!m_database) {
            m_folder = std::make_unique<excel::ScratchFolder>();
            const CString path = (m_folder->Path() + "/specifications.mdb").c_str();
            // A key of its own, random and raw (no key derivation to wait for), never kept.
            std::random_device random;
            std::string hex;
            for (int i = 0; i < 8; ++i) {
                char word[9];
                std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
                hex += word;
            }
            const CString password = ("x'" + hex + "'").c_str();
            CKXDatabase::CreateDatabase(path, password, [](CKXDatabase& made) {
                CKXTransaction once(made);
                CKXSpecificationsHandler{made};
                once.Commit();
            });
            m_database = std::make_unique<CKXDatabase>();
            m_database->Open(path, "", password, true);
        }
        return *m_database;
    }

    std::map<std::string, Rows> m_rows;
    std::map<std::string, std::optional<trend::Limits>> m_limits;
    std::unique_ptr<excel::ScratchFolder> m_folder;
    std::unique_ptr<CKXDatabase> m_database;  // closed before the folder goes
};

}  // namespace

std::vector<std::string> LabInstruments(LabServer& server) {
    server.RequireSchema();
    try {
        pqxx::read_transaction tx(server.Connection());
        std::vector<std::string> serials;
        for (const pqxx::row& row : tx.exec("select SerialNumber from " + Lab("Instruments"))) {
            serials.push_back(row[0].as<std::string>());
        }
        // In the order of their bytes, whatever the server's collation.
        std::sort(serials.begin(), serials.end());
        return serials;
    } catch (const pqxx::sql_error& e) {
        throw ServerError("the lab server refused a read: " + OneLine(e.what()));
    }
}

void ForEachInstrument(
    LabServer& server, const std::vector<std::string>& serials, const store::RunFilter& filter,
    const std::function<void(const std::string& serial, const CKXVDataManager& records)>& visit) {
    bool all = false;
    const std::vector<std::string> chosen = Chosen(server, serials, all);
    const excel::ScratchFolder scratch;
    // One snapshot for every instrument, so a sync going on meanwhile shows whole or not.
    Snapshot tx(server.Connection());
    // Set up once as any validation database; each instrument's copy gets its rows.
    const std::string blank = scratch.Path() + "/blank.mdb";
    CKXVDataManager(blank.c_str(), false, true);
    for (size_t i = 0; i < chosen.size(); ++i) {
        const std::string path = scratch.Path() + "/lab" + std::to_string(i) + ".mdb";
        std::filesystem::copy_file(blank, path);
        {
            CKXDatabase database;
            database.Open(path.c_str(), "", CKaxonInterface::GetKXDatabasePassword(), false);
            CopyInstrument(tx, chosen[i], filter, database);
        }
        const CKXVDataManager records(path.c_str(), CKXVDataManager::ReadOnly{});
        visit(chosen[i], records);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

std::vector<trend::Series> LabTrend(LabServer& server, const std::vector<std::string>& serials,
                                    const CKXVDataManager::TrendQuery& query) {
    bool all = false;
    const std::vector<std::string> chosen = Chosen(server, serials, all);
    const trend::Metric& metric = *query.metric;
    const store::TrendSource source = store::TrendSourceOf(metric);
    Snapshot tx(server.Connection());

    // The newest run of each instrument that the query takes: the control number and target of
    // the series (the query's, when it names them, as the run was chosen by them), and its
    // specification.
    struct Newest {
        std::string instrument;
        std::string controlNumber;
        long target;
        std::string specification;
    };
    const std::string from = " from " + Lab(source.table) + " t join " + Lab("ValidationResults") +
                             " v on v.Instrument = t.Instrument and v.Date_Time = t.Date_Time";
    std::vector<Newest> newest;
    {
        Statement statement;
        // Each instrument's key index walked back from its newest run.
        statement.sql = "select i.SerialNumber, n.* from " + Lab("Instruments") +
                        " i cross join lateral (select v.ControlNumber, v.RP1PMTType,"
                        " v.Specification" +
                        from + " where t.Instrument = i.SerialNumber and " + source.Stored("t") +
                        Conditions(query.filter, statement) +
                        " order by t.Date_Time desc limit 1) n where true" +
                        AmongInstruments("i.SerialNumber", chosen, all, statement);
        for (const pqxx::row& row : Read(tx, statement)) {
            newest.push_back({Text(row[0]), Text(row[1]), row[2].is_null() ? 0L : row[2].as<long>(),
                              Text(row[3])});
        }
    }
    std::sort(newest.begin(), newest.end(),
              [](const Newest& a, const Newest& b) { return a.instrument < b.instrument; });
    std::vector<trend::Series> series;
    if (newest.empty()) {
        return series;
    }
    // Their points, oldest first within each instrument (sorted here: cheaper than on the
    // server, as they mostly come in order).
    std::map<std::string, std::vector<trend::Point>> points;
    {
        Statement statement;
        std::string chosenRuns;
        for (const Newest& n : newest) {
            chosenRuns += std::string(chosenRuns.empty() ? "" : ", ") + "(" +
                          statement.Bind(n.instrument) + "::text, " +
                          statement.Bind(n.controlNumber) + "::text, " +
                          statement.Bind(std::to_string(n.target)) + "::bigint)";
        }
        statement.sql = "select t.Instrument, t.Date_Time, t." + std::string(source.valueColumn) +
                        from + " join (values " + chosenRuns +
                        ") w(Instrument, ControlNumber, Target) on w.Instrument = t.Instrument"
                        " and (w.ControlNumber = '' or v.ControlNumber = w.ControlNumber)"
                        " and v.RP1PMTType = w.Target where " +
                        source.Stored("t") + Conditions(query.filter, statement);
        // The planner cannot know how many runs the list of instruments takes; it would look
        // each up by its key, where a hash join of the two tables is several times faster.
        tx.exec("set local enable_nestloop = off");
        for (const pqxx::row& row : Read(tx, statement)) {
            points[Text(row[0])].push_back({row[1].as<double>(), row[2].as<double>()});
        }
        tx.exec("set local enable_nestloop = on");
        const auto byTime = [](const trend::Point& a, const trend::Point& b) {
            return a.dateTime < b.dateTime;
        };
        for (auto& [instrument, own] : points) {
            if (!std::is_sorted(own.begin(), own.end(), byTime)) {
                std::sort(own.begin(), own.end(), byTime);
            }
        }
    }

    std::vector<std::string> instruments;
    for (const Newest& n : newest) {
        instruments.push_back(n.instrument);
    }
    SpecLimits limits(tx, instruments);
    for (const Newest& n : newest) {
        std::vector<trend::Point>& own = points[n.instrument];
        if (query.last > 0 && own.size() > static_cast<size_t>(query.last)) {
            own.erase(own.begin(), own.end() - query.last);
        }
        trend::Series judged;
        judged.metric = metric.name;
        judged.controlNumber = n.controlNumber;
        judged.target = n.target == 1 ? "High" : "Low";
        judged.specification = n.specification;
        judged.instrument = n.instrument;
        try {
            trend::JudgeSeries(own, query.baseline,
                               limits.Of(n.instrument, n.specification, n.target == 1, metric),
                               judged);
        } catch (const trend::TrendError& e) {
            throw trend::TrendError("instrument " + n.instrument + ": " + e.what());
        }
        series.push_back(std::move(judged));
    }
    return series;
}

}  // namespace kxv::server
