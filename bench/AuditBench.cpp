// How long `audit verify` takes over a long audit trail: a validation database made by the
// data manager gets N entries more, a fifth of them runs with their optics rows (a run.store and a
// result.store entry each, whose records verify reads and hashes again), the rest control-number
// changes. Goal: 100,000 entries in under 2 s. Also the cost of one append.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxonInterface.h"
#include "stores/AuditTrail.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFirstRun = 46000.0;
constexpr double kOneMinute = 1.0 / 1440.0;

struct Fixture {
    fs::path path;
    std::unique_ptr<CKXDatabase> database;

    ~Fixture() {
        database.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(path.string() + suffix);
        }
    }
};

Fixture& FixtureOf(long entries) {
    static std::map<long, Fixture> fixtures;
    Fixture& fixture = fixtures[entries];
    if (fixture.database) {
        return fixture;
    }
    fixture.path = fs::temp_directory_path() / ("kxv-audit-bench-" + std::to_string(getpid()) +
                                                "-" + std::to_string(entries) + ".mdb");
    { CKXVDataManager made(fixture.path.c_str(), false, true); }
    fixture.database = std::make_unique<CKXDatabase>();
    fixture.database->Open(fixture.path.c_str(), "", CKaxonInterface::GetKXDatabasePassword(),
                           false);
    CKXDatabase& database = *fixture.database;
    CKXTransaction fill(database);
    long written = static_cast<long>(kxv::audit::ReadEntries(database).size());
    for (long i = 0; written < entries; ++i) {
        if (i % 5 == 0) {
            const COleDateTime run(kFirstRun + i * kOneMinute);
            database.ExecuteSqlCommand(
                "insert into ValidationResults(Date_Time,OperatorName,SerialNumber,"
                "ControlNumber,Specification) values(?,'bench','KX-0001','9999991','RevE')",
                {run});
            kxv::audit::AppendRunStore(database, run);
            database.ExecuteSqlCommand(
                "insert into OpticalResults(Date_Time,DDMedian,CL1Median,CL2Median,RP1Median,"
                "Result,ResultStr,ResultsPass) values(?,?,?,?,?,1,'Passed',1)",
                {run, 5600.0 + i, 3700.5, 3900.25, 16800.0});
            kxv::audit::AppendResultStore(database, "optics", "OpticalResults", run);
            ++written;  // the run's own entry
        } else {
            kxv::audit::Append(database,
                               {"control.expire", "9999991", R"({"expiration":"2030-01-01"})",
                                R"({"expiration":"2031-01-01"})"});
        }
        ++written;
    }
    fill.Commit();
    return fixture;
}

void BM_AuditVerify(benchmark::State& state) {
    Fixture& fixture = FixtureOf(state.range(0));
    std::int64_t entries = 0;
    for (auto _ : state) {
        const kxv::audit::VerifyResult result = kxv::audit::Verify(*fixture.database);
        if (!result.Ok()) {
            state.SkipWithError(result.faults.front().c_str());
            break;
        }
        entries = result.entries;
        benchmark::DoNotOptimize(result.records);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_AuditVerify)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One entry appended in a transaction of its own, on a trail of 100,000 entries.
void BM_AuditAppend(benchmark::State& state) {
    Fixture& fixture = FixtureOf(100000);
    for (auto _ : state) {
        CKXTransaction change(*fixture.database);
        kxv::audit::Append(*fixture.database, {"control.expire", "9999991", std::nullopt, "{}"});
        change.Commit();
    }
    // Back to the size the verify benchmark expects.
    fixture.database->ExecuteSqlCommand("delete from AuditTrail where Seq > 100000");
}
BENCHMARK(BM_AuditAppend)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
