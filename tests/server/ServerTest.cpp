// The lab server end to end, on a real PostgreSQL cluster: kxv server init, kxv sync and the
// lab reads, with instruments' validation databases written as the manager writes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <thread>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/utility/CKaxonInterface.h"
#include "server/LabServer.h"
#include "server/LabTables.h"
#include "specs/BuiltInSpecs.h"
#include "stores/AuditTrail.h"
#include "tests/server/PgCluster.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using kxv::test::PgCluster;
using nlohmann::json;

class ServerTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        m_database = PgCluster::Get().NewDatabase();
    }
    void TearDown() override {
        unsetenv("KXV_TEST_PASSWORD_ITERATIONS");
        KxvProgramTest::TearDown();
    }

    std::string Url(const std::string& user) const {
        return "'" + PgCluster::Get().Connection(m_database, user) + "'";
    }
    Outcome Init() const { return Kxv("server init --server " + Url(PgCluster::kAdmin)); }
    Outcome Sync(const std::string& db, const std::string& more = "") const {
        return Kxv("sync --json --server " + Url("kxv_sync") + " --db " + Scratch(db) + " " + more);
    }
    pqxx::connection Connect(const std::string& user) const {
        return pqxx::connection(PgCluster::Get().Connection(m_database, user));
    }
    long Count(const std::string& sql) const {
        pqxx::connection admin = Connect(PgCluster::kAdmin);
        pqxx::nontransaction tx(admin);
        return tx.exec(sql)[0][0].as<long>();
    }

    // A validation database with `runs` full validations of the instrument serial, a minute
    // apart, as the manager stores them.
    void MakeDatabase(const std::string& name, const std::string& serial, int runs,
                      int firstMinute = 0) const {
        CKXVDataManager manager((m_scratch / name).c_str(), false, true);
        std::unique_ptr<CValidationSpecSet> low, high;
        BuildBuiltInSpec("RevE", low, high);
        for (int i = 0; i < runs; ++i) {
            const int minute = firstMinute + i;
            const CKXValidationInputInfo info(
                "Operator", "Unrestricted", false, serial.c_str(), "4.0",
                static_cast<CKXValidationInputInfo::enumRP1TargetType>(1), nullptr);
            const CValidationInput input(
                4, info, COleDateTime(2026, 12, 1, minute / 60, minute % 60, 0), "9999991", "RevE",
                COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
            const double dd = 5000 + 10 * i;
            manager.AddOpticalResults(
                input, COptValidator(*high->GetOpticsSpecData(),
                                     COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, dd, 3700,
                                                     3900, 16800, 4.2, 5.1, 6.3, 612.5, 17000)));
            manager.AddFluidicsResults(
                input, CFluidicsValidator(
                           *high->GetFluidicsSpecData(),
                           CFluidicsRunInfo(2000, 10 + i, CFluidicsRunInfo::eFluidicsCompleted,
                                            612.5, 17000)));
            manager.AddReporterResults(
                input, CRptValidator(
                           *high->GetReporterSpecData(),
                           CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                            {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000)));
            manager.AddClassifyResults(
                input,
                CClassifyValidator(
                    *high->GetClassifySpecData(),
                    CClassifyRunInfo(
                        CClassifyRunInfo::eClassifyCompleted,
                        {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2 - 0.1 * i}}, 85.0,
                        612.5, 17000)));
        }
    }

    long LocalCount(const std::string& db, const std::string& table) const {
        CKXDatabase database;
        database.OpenForReading((m_scratch / db).c_str(), CKaxonInterface::GetKXDatabasePassword());
        CKXTblDataSet set(database);
        long count = 0;
        set.BindLongData("n", count);
        set.Open(("select count(*) as n from " + table).c_str());
        return count;
    }

    // The lab's results of one instrument as JSON, without the key lab reads add.
    json LabResults(const std::string& serial) const {
        const Outcome o =
            Kxv("results --json --server " + Url("kxv_review") + " --serial " + serial);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        json all = json::parse(o.out);
        for (json& result : all) {
            EXPECT_EQ(result["instrument"], serial);
            result.erase("instrument");
        }
        return all;
    }

    // ann the administrator, rita and ray the reviewers, in the database db; the reviewers set
    // their own passwords, as they must before they sign.
    void AddSigners(const std::string& db) const {
        // Hashing at the full count takes most of a second per password.
        setenv("KXV_TEST_PASSWORD_ITERATIONS", "1000", 1);
        const std::string in = " --db " + Scratch(db);
        ASSERT_EQ(Kxv("users add ann --full-name 'Ann Admin' --role administrator" + in,
                      "ann-secret-1\nann-secret-1\n")
                      .exitCode,
                  0);
        for (const std::string name : {"rita", "ray"}) {
            const std::string fullName = name == "rita" ? "'Rita Reviewer'" : "'Ray Reviewer'";
            const Outcome added = Kxv(
                "users add " + name + " --full-name " + fullName + " --role reviewer --as ann" + in,
                "ann-secret-1\ntemporary-pass\ntemporary-pass\n");
            ASSERT_EQ(added.exitCode, 0) << added.err;
            const Outcome own =
                Kxv("users passwd " + name + in,
                    "temporary-pass\n" + name + "-secret-1\n" + name + "-secret-1\n");
            ASSERT_EQ(own.exitCode, 0) << own.err;
        }
    }
    // kxv sign of run with "MEANING --as USER ...", the password given; its exit code.
    int Signed(const std::string& db, const std::string& run, const std::string& how,
               const std::string& password) const {
        const Outcome o = Kxv("sign --db " + Scratch(db) + " --run " + run + " --meaning " + how,
                              password + "\n");
        EXPECT_EQ(o.exitCode, 0) << o.err;
        return o.exitCode;
    }

    // The server's signatures of serial are the database's, value for value.
    void ExpectSameSignatures(const std::string& db, const std::string& serial) const {
        const std::string columns =
            "Seq, RunKey, Run_Date_Time, UserName, FullName, Meaning, Date_Time, Comment, "
            "RecordSha256";
        std::vector<std::vector<KXStoredValue>> local;
        {
            CKXDatabase database;
            database.OpenForReading((m_scratch / db).c_str(),
                                    CKaxonInterface::GetKXDatabasePassword());
            database.ForEachRow("select " + columns + " from Signatures order by Seq", {},
                                [&](const auto&, const std::vector<KXStoredValue>& values) {
                                    local.push_back(values);
                                });
        }
        pqxx::connection admin = Connect(PgCluster::kAdmin);
        pqxx::nontransaction tx(admin);
        const pqxx::result rows = tx.exec_params(
            "select " + columns + " from kxvlab.Signatures where Instrument = $1 order by Seq",
            serial);
        ASSERT_EQ(rows.size(), local.size());
        for (size_t r = 0; r < local.size(); ++r) {
            const pqxx::row row = rows[static_cast<pqxx::result::size_type>(r)];
            for (size_t c = 0; c < local[r].size(); ++c) {
                const pqxx::field field = row[static_cast<pqxx::row::size_type>(c)];
                const KXStoredValue& value = local[r][c];
                const std::string where = "row " + std::to_string(r) + " column " + field.name();
                if (std::holds_alternative<std::monostate>(value)) {
                    EXPECT_TRUE(field.is_null()) << where;
                } else if (const auto* integer = std::get_if<long long>(&value)) {
                    EXPECT_EQ(field.as<long long>(), *integer) << where;
                } else if (const auto* real = std::get_if<double>(&value)) {
                    EXPECT_EQ(field.as<double>(), *real) << where;
                } else {
                    EXPECT_EQ(field.as<std::string>(), std::get<std::string>(value)) << where;
                }
            }
        }
    }

    std::string m_database;
};

TEST_F(ServerTest, InitMakesOneVersionedSchemaAndRolesWhoseLimitsTheServerEnforces) {
    Outcome o = Init();
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("created at version 3"), std::string::npos) << o.out;
    o = Init();
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("at version 3 already"), std::string::npos) << o.out;
    EXPECT_EQ(Count("select count(*) from kxvlab.SchemaVersion"), 3);

    MakeDatabase("a.mdb", "SN-A", 1);
    ASSERT_EQ(Sync("a.mdb").exitCode, 0);

    // The sync role adds rows and reads them, and nothing else; the reviewer only reads.
    const struct {
        const char* user;
        const char* sql;
        bool allowed;
    } cases[] = {
        {"kxv_sync", "insert into kxvlab.Instruments(SerialNumber) values ('SN-NEW')", true},
        {"kxv_sync", "select count(*) from kxvlab.OpticalResults", true},
        {"kxv_sync", "update kxvlab.OpticalResults set DDMedian = 1", false},
        {"kxv_sync", "delete from kxvlab.ValidationResults", false},
        {"kxv_sync", "update kxvlab.AuditEntries set Hash = ''", false},
        {"kxv_sync", "truncate kxvlab.AuditEntries", false},
        {"kxv_sync", "truncate kxvlab.OpticalResults cascade", false},
        {"kxv_sync", "select count(*) from kxvlab.Signatures", true},
        {"kxv_sync", "update kxvlab.Signatures set Meaning = 'approved'", false},
        {"kxv_sync", "delete from kxvlab.Signatures", false},
        {"kxv_sync", "insert into kxvlab.SchemaVersion(Version) values (2)", false},
        {"kxv_sync", "drop table kxvlab.OpticalResults cascade", false},
        {"kxv_review", "select count(*) from kxvlab.ValidationResults", true},
        {"kxv_review", "insert into kxvlab.Instruments(SerialNumber) values ('SN-R')", false},
        {"kxv_review", "delete from kxvlab.ControlNumbers", false},
        {"kxv_review", "select count(*) from kxvlab.Signatures", true},
    };
    for (const auto& c : cases) {
        pqxx::connection connection = Connect(c.user);
        pqxx::work tx(connection);
        if (c.allowed) {
            EXPECT_NO_THROW(tx.exec(c.sql)) << c.user << ": " << c.sql;
        } else {
            EXPECT_THROW(tx.exec(c.sql), pqxx::sql_error) << c.user << ": " << c.sql;
        }
    }
    EXPECT_EQ(Count("select count(*) from kxvlab.OpticalResults where DDMedian = 5000"), 1);
}

TEST_F(ServerTest, InitUpgradesAnOlderSchemaAndSyncNeedsThisProgramsVersion) {
    {
        kxv::server::LabServer lab(PgCluster::Get().Connection(m_database, PgCluster::kAdmin));
        EXPECT_EQ(lab.Init({}, 1), 0);  // as the program before signatures left it
    }
    EXPECT_EQ(Count("select count(*) from pg_tables where schemaname = 'kxvlab' and "
                    "tablename = 'signatures'"),
              0);
    MakeDatabase("a.mdb", "SN-A", 1);
    Outcome o = Sync("a.mdb");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("at version 1; this program needs version 3: run 'kxv server init'"),
              std::string::npos)
        << o.err;

    o = Init();
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("upgraded from version 1 to 3"), std::string::npos) << o.out;
    // The grants cover the new table as they cover the others.
    const std::string rights =
        "select has_table_privilege('kxv_sync', 'kxvlab.Signatures', 'insert')::int * 8 + "
        "has_table_privilege('kxv_sync', 'kxvlab.Signatures', 'update')::int * 4 + "
        "has_table_privilege('kxv_sync', 'kxvlab.Signatures', 'delete')::int * 2 + "
        "has_table_privilege('kxv_review', 'kxvlab.Signatures', 'select')::int";
    EXPECT_EQ(Count(rights), 9);
    o = Init();
    EXPECT_NE(o.out.find("at version 3 already"), std::string::npos) << o.out;
    EXPECT_EQ(Count("select count(*) from kxvlab.SchemaVersion"), 3);
    o = Sync("a.mdb");
    ASSERT_EQ(o.exitCode, 0) << o.err;

    // A schema newer than this program: neither sync nor init touches it.
    Count("insert into kxvlab.SchemaVersion(Version) values (4) returning 0");
    o = Sync("a.mdb");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("at version 4; this program needs version 3"), std::string::npos) << o.err;
    o = Init();
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("newer than this program's 3"), std::string::npos) << o.err;
}

TEST_F(ServerTest, TwoInstrumentsSyncWhatTheyHoldOnceAndTheLabReadsIt) {
    ASSERT_EQ(Init().exitCode, 0);
    MakeDatabase("a.mdb", "SN-A", 3);
    MakeDatabase("b.mdb", "SN-B", 2, 1);  // runs at the same seconds as two of SN-A's
    // SN-A's first run reviewed and approved, its last reviewed and then changed.
    AddSigners("a.mdb");
    ASSERT_EQ(Signed("a.mdb", "2026-12-01T00:00:00Z", "reviewed --as rita --comment 'In range'",
                     "rita-secret-1"),
              0);
    ASSERT_EQ(Signed("a.mdb", "2026-12-01T00:00:00Z", "approved --as ray", "ray-secret-1"), 0);
    ASSERT_EQ(Signed("a.mdb", "2026-12-01T00:02:00Z", "reviewed --as rita", "rita-secret-1"), 0);
    {
        CKXDatabase database;
        database.Open((m_scratch / "a.mdb").c_str(), "", CKaxonInterface::GetKXDatabasePassword(),
                      false);
        // A change with an entry stating the row it leaves, so that the trail still verifies.
        CKXTransaction change(database);
        database.ExecuteSqlCommand(
            "update ValidationResults set OperatorName = 'Someone' where Date_Time = (select "
            "max(Date_Time) from ValidationResults)");
        const double run = COleDateTime(2026, 12, 1, 0, 2, 0).m_dt;
        kxv::audit::Append(
            database, {"run.edit", "2026-12-01T00:02:00Z", std::nullopt,
                       kxv::audit::WithRecords(
                           "{}", {kxv::audit::RecordState(database, "ValidationResults", run)})});
        change.Commit();
    }
    Outcome o = Kxv("show --json --run 2026-12-01T00:02:00Z --db " + Scratch("a.mdb"));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(json::parse(o.out)["signatures"][0]["valid"], false);

    o = Sync("a.mdb");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    json counts = json::parse(o.out);
    EXPECT_EQ(counts["serial_number"], "SN-A");
    EXPECT_EQ(counts["runs"], 3);
    EXPECT_EQ(counts["results"], 12);
    EXPECT_EQ(counts["control_numbers"], 1);
    EXPECT_EQ(counts["signatures"], 3);  // the changed run's too: the server keeps what is held
    ExpectSameSignatures("a.mdb", "SN-A");
    ASSERT_EQ(Sync("b.mdb").exitCode, 0);

    for (const auto& [db, serial] : {std::pair{"a.mdb", "SN-A"}, std::pair{"b.mdb", "SN-B"}}) {
        for (const kxv::server::LabTable& table : kxv::server::LabTables()) {
            EXPECT_EQ(Count("select count(*) from kxvlab." + table.lab + " where Instrument = '" +
                            serial + "'"),
                      LocalCount(db, table.local))
                << serial << " " << table.lab;
        }
        const Outcome local = Kxv("results --json --db " + Scratch(db));
        ASSERT_EQ(local.exitCode, 0) << local.err;
        EXPECT_EQ(LabResults(serial), json::parse(local.out)) << serial;
    }

    // A second sync adds nothing.
    o = Sync("a.mdb");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    counts = json::parse(o.out);
    for (const auto& [table, added] : counts["tables"].items()) {
        EXPECT_EQ(added, 0) << table;
    }
    o = Kxv("sync --server " + Url("kxv_sync") + " --db " + Scratch("a.mdb"));
    EXPECT_NE(o.out.find("nothing added"), std::string::npos) << o.out;

    // New runs, a control number's new state and a synced run's new signature (a rejection)
    // follow in the next sync.
    MakeDatabase("a.mdb", "SN-A", 1, 30);
    ASSERT_EQ(Kxv("controls deactivate 9999991 --db " + Scratch("a.mdb")).exitCode, 0);
    ASSERT_EQ(Signed("a.mdb", "2026-12-01T00:01:00Z", "rejected --as rita --comment 'Redo'",
                     "rita-secret-1"),
              0);
    o = Sync("a.mdb");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    counts = json::parse(o.out);
    EXPECT_EQ(counts["runs"], 1);
    EXPECT_EQ(counts["control_numbers"], 1);
    EXPECT_EQ(counts["signatures"], 1);
    ExpectSameSignatures("a.mdb", "SN-A");
    EXPECT_EQ(Count("select count(*) from kxvlab.ControlNumbers where Instrument = 'SN-A'"), 2);

    // Lab-wide: both instruments, oldest first, instruments in order within a second.
    o = Kxv("results --procedure optics --json --server " + Url("kxv_review"));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const json all = json::parse(o.out);
    ASSERT_EQ(all.size(), 6u);
    const char* expected[][2] = {
        {"SN-A", "2026-12-01T00:00:00Z"}, {"SN-A", "2026-12-01T00:01:00Z"},
        {"SN-B", "2026-12-01T00:01:00Z"}, {"SN-A", "2026-12-01T00:02:00Z"},
        {"SN-B", "2026-12-01T00:02:00Z"}, {"SN-A", "2026-12-01T00:30:00Z"}};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]["instrument"], expected[i][0]) << i;
        EXPECT_EQ(all[i]["key"], expected[i][1]) << i;
    }
    o = Kxv("results --server " + Url("kxv_review") + " --serial SN-B --procedure fluidics");
    EXPECT_NE(o.out.find("SN-B  2026-12-01T00:01:00Z  fluidics 9999991 (High)"), std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("SN-A"), std::string::npos) << o.out;

    o = Kxv("results --server " + Url("kxv_review") + " --serial SN-X");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("no instrument SN-X"), std::string::npos) << o.err;
}

TEST_F(ServerTest, TheServerTakesOnlyAuditEntriesThatContinueTheInstrumentsChain) {
    ASSERT_EQ(Init().exitCode, 0);
    pqxx::connection connection = Connect("kxv_sync");
    pqxx::nontransaction tx(connection);
    tx.exec("insert into kxvlab.Instruments(SerialNumber) values ('SN-A'), ('SN-B')");
    const auto add = [&](const char* serial, int seq, const char* hash, const char* previous) {
        try {
            tx.exec_params(
                "insert into kxvlab.AuditEntries(Instrument, Seq, Date_Time, Action, Hash, "
                "PrevHash) values ($1, $2, '2026-12-01T00:00:00Z', 'control.add', $3, $4)",
                serial, seq, hash, previous);
            return std::string("taken");
        } catch (const pqxx::sql_error& e) {
            return std::string(e.sqlstate());
        }
    };
    EXPECT_EQ(add("SN-A", 2, "h2", "h1"), "KX001");  // a chain starts at entry 1
    EXPECT_EQ(add("SN-A", 1, "h1", "x"), "KX001");   // ...after nothing
    EXPECT_EQ(add("SN-A", 1, "h1", ""), "taken");
    EXPECT_EQ(add("SN-A", 3, "h3", "h2"), "KX001");     // a gap
    EXPECT_EQ(add("SN-A", 2, "h2", "other"), "KX001");  // a fork
    EXPECT_EQ(add("SN-A", 1, "h1", ""), "KX001");       // entry 1 again
    EXPECT_EQ(add("SN-A", 2, "h2", "h1"), "taken");
    EXPECT_EQ(add("SN-B", 1, "b1", ""), "taken");  // each instrument has a chain of its own
    EXPECT_EQ(Count("select count(*) from kxvlab.AuditEntries"), 3);
}

TEST_F(ServerTest, OnlyAnIntactAuditTrailThatContinuesTheServersChainIsPushed) {
    ASSERT_EQ(Init().exitCode, 0);
    MakeDatabase("a.mdb", "SN-A", 1);
    std::filesystem::copy_file(m_scratch / "a.mdb", m_scratch / "older.mdb");
    MakeDatabase("a.mdb", "SN-A", 1, 10);

    // The server holds the instrument's entries as they are, each with the hash it follows.
    Outcome o = Sync("a.mdb");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    std::vector<kxv::audit::Entry> local;
    {
        CKXDatabase database;
        database.OpenForReading((m_scratch / "a.mdb").c_str(),
                                CKaxonInterface::GetKXDatabasePassword());
        local = kxv::audit::ReadEntries(database);
    }
    ASSERT_GE(local.size(), 9u);  // the set-up and the two runs' results
    EXPECT_EQ(json::parse(o.out)["audit_entries"], local.size());
    {
        pqxx::connection admin = Connect(PgCluster::kAdmin);
        pqxx::nontransaction tx(admin);
        const pqxx::result rows = tx.exec(
            "select Seq, Action, Object, UserName, NewValue, Hash, PrevHash from "
            "kxvlab.AuditEntries where Instrument = 'SN-A' order by Seq");
        ASSERT_EQ(rows.size(), local.size());
        for (size_t i = 0; i < local.size(); ++i) {
            const pqxx::row row = rows[static_cast<pqxx::result::size_type>(i)];
            EXPECT_EQ(row[0].as<long>(), local[i].seq);
            EXPECT_EQ(row[1].as<std::string>(), local[i].action);
            EXPECT_EQ(row[2].as<std::string>(), local[i].object);
            EXPECT_EQ(row[3].as<std::string>(), local[i].user);
            EXPECT_EQ(row[4].is_null(), !local[i].newValue.has_value());
            EXPECT_EQ(row[5].as<std::string>(), local[i].hash);
            EXPECT_EQ(row[6].as<std::string>(), i ? local[i - 1].hash : "");
        }
    }
    EXPECT_EQ(json::parse(Sync("a.mdb").out)["audit_entries"], 0);

    const std::string everything =
        "select (select count(*) from kxvlab.ValidationResults) + (select count(*) from "
        "kxvlab.AuditEntries) + (select count(*) from kxvlab.ControlNumbers) + (select "
        "count(*) from kxvlab.Instruments)";
    const long before = Count(everything);
    // An older copy of the database: the server holds more of the chain than it has.
    o = Sync("older.mdb");
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.err.find("not the database they came from"), std::string::npos) << o.err;
    // The older copy went on its own way: the chains fork.
    MakeDatabase("older.mdb", "SN-A", 3, 20);
    ASSERT_EQ(Kxv("controls deactivate 9999991 --db " + Scratch("older.mdb")).exitCode, 0);
    o = Sync("older.mdb");
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.err.find("fork"), std::string::npos) << o.err;

    // A database whose audit trail was edited does not leave the instrument at all.
    MakeDatabase("b.mdb", "SN-B", 1);
    {
        CKXDatabase database;
        database.Open((m_scratch / "b.mdb").c_str(), "", CKaxonInterface::GetKXDatabasePassword(),
                      false);
        database.ExecuteSqlCommand("update AuditTrail set UserName = 'someone else' where Seq = 2");
    }
    o = Sync("b.mdb");
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.err.find("does not verify"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(Count(everything), before);

    // Where the server holds a chain, the sync checks the local one from the server's last
    // entry on: an entry edited after it is refused, as is a row a new entry recorded.
    MakeDatabase("a.mdb", "SN-A", 1, 40);
    const auto tamper = [&](const std::string& db, const char* sql) {
        std::filesystem::copy_file(m_scratch / "a.mdb", m_scratch / db);
        CKXDatabase database;
        database.Open((m_scratch / db).c_str(), "", CKaxonInterface::GetKXDatabasePassword(),
                      false);
        database.ExecuteSqlCommand(sql);
    };
    tamper("entry.mdb",
           "update AuditTrail set UserName = 'someone else' where Seq = (select max(Seq) from "
           "AuditTrail)");
    tamper("record.mdb",
           "update FluidicsResults set Result = 'x' where Date_Time = (select max(Date_Time) "
           "from FluidicsResults)");
    for (const char* db : {"entry.mdb", "record.mdb"}) {
        o = Sync(db);
        EXPECT_EQ(o.exitCode, 3) << db << ": " << o.err;
        EXPECT_NE(o.err.find("does not verify"), std::string::npos) << o.err;
        EXPECT_EQ(Count(everything), before);
    }
    // An entry the server holds already is not checked again: the server keeps it as it was
    // pushed, and the local audit verify names the edit.
    tamper("held.mdb", "update AuditTrail set UserName = 'someone else' where Seq = 2");
    o = Sync("held.mdb");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(json::parse(o.out)["runs"], 1);
    EXPECT_EQ(Count("select count(*) from kxvlab.AuditEntries where Seq = 2 and UserName = '" +
                    local[1].user + "'"),
              1);
    o = Kxv("audit verify --db " + Scratch("held.mdb"));
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_NE((o.out + o.err).find("entry 2 "), std::string::npos) << o.out << o.err;
}

// An entry made for a caller of the instrument service reaches the server with its system
// user, on a schema that the upgrade gave the column, and its hash follows from the columns
// the server holds.
TEST_F(ServerTest, AnEntryWithASystemUserKeepsItAndItsHashOnTheServer) {
    {
        kxv::server::LabServer lab(PgCluster::Get().Connection(m_database, PgCluster::kAdmin));
        EXPECT_EQ(lab.Init({}, 2), 0);  // as the program before the system user left it
    }
    MakeDatabase("a.mdb", "SN-A", 1);
    {
        const kxv::test::ScopedEnv caller("KXV_SERVICE_CALLER", "kxvtest-member");
        MakeDatabase("a.mdb", "SN-A", 1, 10);
    }
    EXPECT_EQ(Sync("a.mdb").exitCode, 1);  // the schema needs its upgrade first
    const Outcome o = Init();
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("upgraded from version 2 to 3"), std::string::npos) << o.out;
    ASSERT_EQ(Sync("a.mdb").exitCode, 0);

    pqxx::connection admin = Connect(PgCluster::kAdmin);
    pqxx::nontransaction tx(admin);
    const pqxx::result rows = tx.exec(
        "select Seq, Date_Time, UserName, Action, Object, OldValue, NewValue, Reason, "
        "SystemUser, Hash, PrevHash from kxvlab.AuditEntries where Instrument = 'SN-A' "
        "order by Seq");
    size_t withCaller = 0;
    for (const pqxx::row& row : rows) {
        const auto optional = [](const pqxx::field& field) {
            return field.is_null() ? std::nullopt : std::optional(field.as<std::string>());
        };
        kxv::audit::Entry entry;
        entry.seq = row[0].as<std::int64_t>();
        entry.time = row[1].as<std::string>();
        entry.user = row[2].as<std::string>();
        entry.action = row[3].as<std::string>();
        entry.object = row[4].as<std::string>();
        entry.oldValue = optional(row[5]);
        entry.newValue = optional(row[6]);
        entry.reason = optional(row[7]);
        entry.systemUser = optional(row[8]);
        EXPECT_EQ(kxv::audit::EntryHash(row[10].as<std::string>(), entry), row[9].as<std::string>())
            << entry.seq;
        if (entry.systemUser) {
            EXPECT_EQ(*entry.systemUser, "kxvtest-member");
            ++withCaller;
        }
    }
    EXPECT_GE(withCaller, 5u);  // the second run and its four results
    EXPECT_LT(withCaller, rows.size());
}

// Starts kxv with args, its output thrown away; returns its process id.
pid_t Start(const std::vector<std::string>& args) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        const std::string program = std::string(std::getenv("KXV_BIN_DIR")) + "/kxv";
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

TEST_F(ServerTest, ASyncKilledInTheMiddleOfABatchIsCompletedByTheNext) {
    ASSERT_EQ(Init().exitCode, 0);
    MakeDatabase("a.mdb", "SN-A", 8);
    // The fifth run's fluidics row waits for a lock the test holds, so the sync is killed
    // while its fifth batch has written part of its rows.
    pqxx::connection admin = Connect(PgCluster::kAdmin);
    pqxx::nontransaction control(admin);
    control.exec(
        "create function kxvlab.hold() returns trigger language plpgsql as $$ begin "
        "perform pg_advisory_xact_lock(7); return new; end $$");
    control.exec(
        "create trigger hold before insert on kxvlab.FluidicsResults for each row when "
        "(new.Date_Time > 46357.0025) execute function kxvlab.hold()");  // from 00:04 on
    control.exec("select pg_advisory_lock(7)");

    const pid_t sync = Start({"sync", "--batch", "1", "--server",
                              PgCluster::Get().Connection(m_database, "kxv_sync"), "--db",
                              (m_scratch / "a.mdb").string()});
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; ++i) {
        waiting = control
                      .exec(
                          "select count(*) from pg_stat_activity where wait_event_type = "
                          "'Lock' and wait_event = 'advisory'")[0][0]
                      .as<long>() > 0;
        if (!waiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(waiting) << "the sync never reached the fifth run";
    kill(sync, SIGKILL);
    int status = 0;
    waitpid(sync, &status, 0);
    control.exec("select pg_advisory_unlock(7)");
    control.exec("drop trigger hold on kxvlab.FluidicsResults");

    // Whole runs only: four, each with its four results; none of the fifth.
    for (int wait = 0; wait < 500 && Count("select count(*) from pg_stat_activity where "
                                           "usename = 'kxv_sync'") > 0;
         ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Count("select count(*) from kxvlab.ValidationResults"), 4);
    for (const char* table :
         {"OpticalResults", "ReporterResults", "ClassifyResults", "FluidicsResults"}) {
        EXPECT_EQ(Count(std::string("select count(*) from kxvlab.") + table), 4) << table;
    }

    const Outcome o = Sync("a.mdb");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(json::parse(o.out)["runs"], 4);  // the other four

    // The same server state as one whole sync gives.
    const std::string whole = PgCluster::Get().NewDatabase();
    const std::string wholeUrl = "'" + PgCluster::Get().Connection(whole, PgCluster::kAdmin) + "'";
    ASSERT_EQ(Kxv("server init --server " + wholeUrl).exitCode, 0);
    ASSERT_EQ(Kxv("sync --server " + wholeUrl + " --db " + Scratch("a.mdb")).exitCode, 0);
    const Outcome resumed = Kxv("results --json --server " + Url("kxv_review"));
    const Outcome uninterrupted = Kxv("results --json --server " + wholeUrl);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(json::parse(resumed.out), json::parse(uninterrupted.out));
    EXPECT_EQ(json::parse(resumed.out).size(), 32u);
}

TEST_F(ServerTest, ConnectionStringsCarryNoPasswordAndAnUnreachableServerChangesNothing) {
    MakeDatabase("a.mdb", "SN-A", 1);
    struct stat before {};
    ASSERT_EQ(stat((m_scratch / "a.mdb").c_str(), &before), 0);

    const std::string db = " --db " + Scratch("a.mdb");
    // Short: a unix socket's path is at most 107 bytes.
    const std::string nowhere = "/tmp/kxv-nowhere-" + std::to_string(getpid());
    const struct {
        std::string args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"sync --server 'postgresql://kxv_sync:secret@labdb/kxvlab'" + db, 2, "carries a password"},
        {"sync --server 'host=labdb password=secret dbname=kxvlab'" + db, 2, "carries a password"},
        {"sync --server 'host=labdb dbname'" + db, 2, "not a server connection string"},
        {"sync" + db, 2, "no lab server: give --server or set KXV_SERVER"},
        {"sync --server 'host=" + nowhere + " dbname=kxvlab'" + db, 1,
         "cannot reach the lab server: "},
        {"server init --server 'postgresql://u:secret@labdb/kxvlab'", 2, "carries a password"},
        {"results --server 'postgresql://u:secret@labdb/kxvlab'", 2, "carries a password"},
        {"results --server 'host=" + nowhere + "' --db x", 2, "exclude each other"},
    };
    for (const auto& c : cases) {
        const Outcome o = Kxv(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << "\n" << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.err.find("secret"), std::string::npos) << o.err;
    }
    // libpq's own reason is in the line.
    const Outcome o = Kxv("sync --server 'host=" + nowhere + " dbname=kxvlab'" + db);
    EXPECT_NE(o.err.find("No such file or directory"), std::string::npos) << o.err;

    // The local database was only read.
    struct stat after {};
    ASSERT_EQ(stat((m_scratch / "a.mdb").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST_F(ServerTest, SyncNeedsASetUpServerAndASerialNumberAndUsesTheSetting) {
    MakeDatabase("a.mdb", "SN-A", 1);
    Outcome o = Sync("a.mdb");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("run 'kxv server init'"), std::string::npos) << o.err;

    ASSERT_EQ(Init().exitCode, 0);
    MakeDatabase("empty.mdb", "", 0);
    o = Sync("empty.mdb");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("give --serial"), std::string::npos) << o.err;
    ASSERT_EQ(Sync("empty.mdb", "--serial SN-E").exitCode, 0);
    EXPECT_EQ(Count("select count(*) from kxvlab.Instruments where SerialNumber = 'SN-E'"), 1);

    // KXV_SERVER stands in for --server.
    const std::string command = "env KXV_SERVER=" + Url("kxv_sync") + " '" +
                                std::string(std::getenv("KXV_BIN_DIR")) + "/kxv' sync --db " +
                                Scratch("a.mdb") + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Count("select count(*) from kxvlab.ValidationResults where Instrument = 'SN-A'"), 1);
}

TEST_F(ServerTest, ALabTrendGivesEachInstrumentTheSeriesOfItsOwnDatabase) {
    ASSERT_EQ(Init().exitCode, 0);
    const std::pair<const char*, const char*> instruments[] = {{"a.mdb", "SN-A"},
                                                               {"b.mdb", "SN-B"}};
    MakeDatabase("a.mdb", "SN-A", 5);
    MakeDatabase("b.mdb", "SN-B", 3, 2);
    MakeDatabase("c.mdb", "SN-C", 1, 1);  // one point: no baseline, unless left out
    for (const auto& [db, serial] : instruments) {
        ASSERT_EQ(Sync(db).exitCode, 0) << serial;
    }
    const std::string server = " --server " + Url("kxv_review");
    const auto lab = [&](const std::string& args) {
        const Outcome o = Kxv("trend --json " + args + server);
        EXPECT_EQ(o.exitCode, 0) << args << ": " << o.err;
        return o.exitCode == 0 ? json::parse(o.out) : json();
    };
    const auto local = [&](const std::string& db, const std::string& args) {
        const Outcome o = Kxv("trend --json " + args + " --db " + Scratch(db));
        EXPECT_EQ(o.exitCode, 0) << args << ": " << o.err;
        return o.exitCode == 0 ? json::parse(o.out) : json();
    };
    // Every instrument's series equals the one its own database gives, with every filter.
    const char* queries[] = {"optics.dd_median", "fluidics.carry_over", "optics.dd_median --last 2",
                             "optics.dd_median --baseline 2",
                             "optics.dd_median --target high --control 9999991 --spec RevE"};
    for (const char* query : queries) {
        const json all = lab(query);
        ASSERT_EQ(all.size(), 2u) << query;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(all[i], local(instruments[i].first, query)) << query;
        }
        EXPECT_FALSE(all[0]["limits"]["low"].is_null() && all[0]["limits"]["high"].is_null())
            << query << ": the specification's limits";
    }
    EXPECT_EQ(lab("optics.dd_median --serial SN-B"),
              json::array({local("b.mdb", "optics.dd_median")}));

    ASSERT_EQ(Sync("c.mdb").exitCode, 0);
    const struct {
        const char* args;
        const char* error;
    } refused[] = {
        {"optics.dd_median", "instrument SN-C"},  // its one point makes no baseline
        {"optics.dd_median --serial SN-A,SN-X", "no instrument SN-X"},
        {"optics.dd_median --serial SN-A,", "separated by commas"},
        {"optics.dd_median --since 2027-01-01", "fits the filters on the lab server"},
        {"optics.dd_median --gui", "--gui"},
        {"optics.dd_median --db x.mdb", "exclude each other"},
    };
    for (const auto& r : refused) {
        const Outcome o = Kxv(std::string("trend ") + r.args + server);
        EXPECT_EQ(o.exitCode, 2) << r.args;
        EXPECT_NE(o.err.find(r.error), std::string::npos) << r.args << ": " << o.err;
    }

    // CSV: the instrument leads every record.
    Outcome o = Kxv("trend optics.dd_median --csv --serial SN-A,SN-B" + server);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, o.out.find("\r\n")), "instrument,key,value,z,rules,within_spec");
    EXPECT_NE(o.out.find("\r\nSN-B,2026-12-01T00:04:00Z,5020.0,1.0,,true\r\n"), std::string::npos)
        << o.out;
    size_t records = 0;
    for (size_t at = 0; (at = o.out.find("\r\n", at)) != std::string::npos; at += 2) {
        ++records;
    }
    EXPECT_EQ(records, 1u + 5u + 3u);

    // The chart: one series per instrument; one instrument is charted as locally.
    o = Kxv("trend optics.dd_median --serial SN-A,SN-B --chart " + Scratch("lab.svg") + server);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    std::ifstream file(m_scratch / "lab.svg");
    const std::string svg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(svg.find("<title>optics.dd_median  -  2 instruments, control 9999991, High RP1 "
                       "target</title>"),
              std::string::npos);
    for (const char* legend : {"SN-A (5 points)", "SN-B (3 points)"}) {
        EXPECT_NE(svg.find(legend), std::string::npos) << legend;
    }
    ASSERT_EQ(Kxv("trend optics.dd_median --serial SN-B --chart " + Scratch("b-lab.svg") + server)
                  .exitCode,
              0);
    ASSERT_EQ(
        Kxv("trend optics.dd_median --chart " + Scratch("b.svg") + " --db " + Scratch("b.mdb"))
            .exitCode,
        0);
    std::ifstream one(m_scratch / "b-lab.svg"), own(m_scratch / "b.svg");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(one)), std::istreambuf_iterator<char>()),
              std::string((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>()));
}

TEST_F(ServerTest, ALabListingTakesTheFiltersAsTheInstrumentsOwnListing) {
    ASSERT_EQ(Init().exitCode, 0);
    MakeDatabase("a.mdb", "SN-A", 4);
    MakeDatabase("b.mdb", "SN-B", 2, 10);
    ASSERT_EQ(Sync("a.mdb").exitCode, 0);
    ASSERT_EQ(Sync("b.mdb").exitCode, 0);
    const char* filters[] = {"--last 3",
                             "--procedure optics --last 2",
                             "--since 2026-12-01 --until 2026-12-01",
                             "--since 2026-12-02",
                             "--control 9999991 --operator Operator --spec RevE",
                             "--control 1234567"};
    for (const char* filter : filters) {
        const Outcome local =
            Kxv(std::string("results --json ") + filter + " --db " + Scratch("a.mdb"));
        ASSERT_EQ(local.exitCode, 0) << local.err;
        const Outcome lab = Kxv(std::string("results --json ") + filter + " --serial SN-A" +
                                " --server " + Url("kxv_review"));
        ASSERT_EQ(lab.exitCode, 0) << lab.err;
        json labResults = json::parse(lab.out);
        for (json& result : labResults) {
            result.erase("instrument");
        }
        EXPECT_EQ(labResults, json::parse(local.out)) << filter;
    }
    // Across the lab, --last takes the newest results of all instruments.
    const Outcome o =
        Kxv("results --json --procedure optics --last 3 --serial SN-B,SN-A --server " +
            Url("kxv_review"));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const json newest = json::parse(o.out);
    ASSERT_EQ(newest.size(), 3u);
    EXPECT_EQ(newest[0]["instrument"], "SN-A");
    EXPECT_EQ(newest[0]["key"], "2026-12-01T00:03:00Z");
    EXPECT_EQ(newest[2]["instrument"], "SN-B");
    EXPECT_EQ(newest[2]["key"], "2026-12-01T00:11:00Z");
}

}  // namespace
