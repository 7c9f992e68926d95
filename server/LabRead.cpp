// Lab reads: an instrument's rows on the server copied into a temporary validation database
// in a private folder, then read through the data manager.
#include "server/LabRead.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <pqxx/pqxx>

#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxonInterface.h"
#include "platform/utility/Settings.h"
#include "server/LabTables.h"

namespace kxv::server {

namespace {

// A private folder that is removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxv-lab-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder in " +
                                     std::filesystem::temp_directory_path().string());
        }
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Replaces the rows of the database's tables by the instrument's rows on the server.
void CopyInstrument(pqxx::transaction_base& tx, const std::string& serial, CKXDatabase& database) {
    const std::vector<LabTable>& tables = LabTables();
    CKXTransaction local(database, true);
    for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
        database.ExecuteSqlCommand(CString("delete from ") + table->local.c_str());
    }
    for (const LabTable& table : tables) {
        std::string columns;
        std::string marks;
        for (const Column& column : table.columns) {
            columns += (columns.empty() ? "" : ", ") + column.name;
            marks += marks.empty() ? "?" : ", ?";
        }
        std::string query = "select " + columns + " from " + kLabSchema + "." + table.lab +
                            " where Instrument = $1";
        if (table.key.empty()) {
            // A history table: the state last seen of each row of the instrument.
            const std::string first = table.columns.front().name;
            query = "select distinct on (" + first + ") " + columns + " from " + kLabSchema + "." +
                    table.lab + " where Instrument = $1 order by " + first + ", Synced desc";
        }
        const CString insert =
            ("insert into " + table.local + "(" + columns + ") values (" + marks + ")").c_str();
        for (const pqxx::row& row : tx.exec_params(query, serial)) {
            KXSqlParameters parameters;
            for (size_t i = 0; i < table.columns.size(); ++i) {
                const pqxx::field field = row[static_cast<pqxx::row::size_type>(i)];
                switch (table.columns[i].kind) {
                    case Kind::Text:
                        parameters.emplace_back(CString(field.is_null() ? "" : field.c_str()));
                        break;
                    case Kind::Long:
                        parameters.emplace_back(field.is_null() ? 0L : field.as<long>());
                        break;
                    case Kind::Double:
                        parameters.emplace_back(field.is_null() ? std::nan("")
                                                                : field.as<double>());
                        break;
                }
            }
            database.ExecuteSqlCommand(insert, parameters);
        }
    }
    local.Commit();
}

}  // namespace

std::vector<std::string> LabInstruments(LabServer& server) {
    server.RequireSchema();
    try {
        pqxx::read_transaction tx(server.Connection());
        std::vector<std::string> serials;
        for (const pqxx::row& row : tx.exec(std::string("select SerialNumber from ") + kLabSchema +
                                            ".Instruments order by SerialNumber")) {
            serials.push_back(row[0].as<std::string>());
        }
        return serials;
    } catch (const pqxx::sql_error& e) {
        throw ServerError("the lab server refused a read: " + OneLine(e.what()));
    }
}

void ForEachInstrument(
    LabServer& server, const std::vector<std::string>& serials,
    const std::function<void(const std::string& serial, const CKXVDataManager& records)>& visit) {
    const std::vector<std::string> all = LabInstruments(server);
    std::vector<std::string> chosen = serials.empty() ? all : serials;
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    for (const std::string& serial : chosen) {
        if (!std::binary_search(all.begin(), all.end(), serial)) {
            throw ServerUsageError("the lab server holds no instrument " + serial);
        }
    }
    const ScratchFolder scratch;
    // One snapshot for every instrument, so a sync going on meanwhile shows whole or not.
    pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(server.Connection());
    // Set up once as any validation database; each instrument's copy gets its rows.
    const std::string blank = (scratch.Path() / "blank.mdb").string();
    CKXVDataManager(blank.c_str(), false, true);
    for (size_t i = 0; i < chosen.size(); ++i) {
        const std::string path = (scratch.Path() / ("lab" + std::to_string(i) + ".mdb")).string();
        std::filesystem::copy_file(blank, path);
        {
            CKXDatabase database;
            database.Open(path.c_str(), "", CKaxonInterface::GetKXDatabasePassword(), false);
            try {
                CopyInstrument(tx, chosen[i], database);
            } catch (const pqxx::sql_error& e) {
                throw ServerError("the lab server refused a read: " + OneLine(e.what()));
            }
        }
        const CKXVDataManager records(path.c_str(), CKXVDataManager::ReadOnly{});
        visit(chosen[i], records);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

}  // namespace kxv::server
