// How reading stored results scales with the number of stored runs. A validation database is
// filled with N runs of all four procedures: one run is written through the data manager, the
// others are copies of its rows under other date-times. Beside the data manager's reads, one
// plain join reads the same optics rows straight from the engine.
#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchDatabase.h"
#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/utility/CKaxonInterface.h"

namespace {

namespace fs = std::filesystem;

using kxv::bench::Fixture;
using kxv::bench::kFirstRun;
using kxv::bench::kOneMinute;
using kxv::bench::WriteFirstRun;

// Copy index i is i minutes after the first run, because COleDateTime counts in days:
// RunTime(1440) is 46000 + 1440/1440 = 46001.0, one day later.
COleDateTime RunTime(long index) {
    return COleDateTime(kFirstRun + index * kOneMinute);
}

std::vector<std::string> Columns(CKXDatabase& database, const char* table) {
    std::vector<std::string> columns;
    CString name;
    CKXTblDataSet rows(database);
    rows.BindStringData("name", name);
    rows.Open(CString("pragma table_info(") + table + ")");
    for (; !rows.IsEndOfFile() && !rows.IsBeforeFile(); rows.MoveNext()) {
        columns.push_back(name.str());
    }
    return columns;
}

// A database of runs runs, made once per size and kept for the program's lifetime.
Fixture& FixtureOf(long runs) {
    // Keyed by size, so the three sizes get three files; a fixture that already has a manager was
    // filled by an earlier benchmark and is reused, and the map's destructors remove the files
    // when the program ends.
    static std::map<long, Fixture> fixtures;
    Fixture& fixture = fixtures[runs];
    if (fixture.manager) {
        return fixture;
    }
    fixture.path = fs::temp_directory_path() / ("kxv-results-bench-" + std::to_string(getpid()) +
                                                "-" + std::to_string(runs) + ".mdb");
    // Every procedure is written, so each of the five tables has a row at RunTime(0) to copy.
    WriteFirstRun(fixture.path, true);
    {
        // Copies of the first run's rows, in one transaction.
        CKXDatabase database;
        // The key is the same one BM_PlainJoin gives the engine.
        database.Open(fixture.path.c_str(), "", CKaxonInterface::GetNewKXDatabasePassword(), false);
        // One transaction around every insert; without it each of the up to 5 × 99,999 inserts
        // would commit on its own.
        database.ExecuteSqlCommand("BEGIN");
        for (const char* table : {"ValidationResults", "OpticalResults", "ReporterResults",
                                  "ClassifyResults", "FluidicsResults"}) {
            std::string others;
            // Every column except Date_Time is carried over unchanged, so a copy differs from the
            // first run only in its time.
            for (const std::string& column : Columns(database, table)) {
                if (column != "Date_Time") {
                    others += "," + column;
                }
            }
            // For example "insert into T (Date_Time,a,b) select ?,a,b from T where Date_Time = ?":
            // the first parameter is the new time and the second selects the first run's row.
            const std::string sql = std::string("insert into ") + table + " (Date_Time" + others +
                                    ") select ?" + others + " from " + table +
                                    " where Date_Time = ?";
            // The copies start at 1 because index 0 is the first run itself, so each table ends
            // with exactly runs rows.
            for (long i = 1; i < runs; ++i) {
                database.ExecuteSqlCommand(sql.c_str(), {RunTime(i), RunTime(0)});
            }
        }
        database.ExecuteSqlCommand("COMMIT");
    }
    // The manager opens the file only after the copies are committed and the writing connection
    // has closed at the end of the block above.
    fixture.manager = std::make_unique<CKXVDataManager>(fixture.path.c_str(), false, false);
    return fixture;
}

void BM_GetOpticalResults(benchmark::State& state) {
    Fixture& fixture = FixtureOf(state.range(0));
    for (auto _ : state) {
        std::vector<COpticsDisplayResult> results;
        fixture.manager->GetOpticalResults(results);
        // Each copy is a whole run, so the count must equal the size; any other count means the
        // fill went wrong.
        if (results.size() != static_cast<size_t>(state.range(0))) {
            state.SkipWithError("wrong number of results");
        }
        benchmark::DoNotOptimize(results.data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_GetReporterResults(benchmark::State& state) {
    Fixture& fixture = FixtureOf(state.range(0));
    for (auto _ : state) {
        std::vector<CReporterDisplayResult> results;
        fixture.manager->GetReporterResults(results);
        benchmark::DoNotOptimize(results.data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_GetValidationResultsOfOneRun(benchmark::State& state) {
    Fixture& fixture = FixtureOf(state.range(0));
    // The run in the middle of the range: at 1,000 runs this is index 500, RunTime(500) = 46000 +
    // 500/1440.
    const COleDateTime middle = RunTime(state.range(0) / 2);
    for (auto _ : state) {
        std::unique_ptr<CValidationInput> input;
        std::unique_ptr<COpticsDisplayResult> optics;
        std::unique_ptr<CReporterDisplayResult> reporter;
        std::unique_ptr<CClassifyDisplayResult> classify;
        std::unique_ptr<CFluidicsDisplayResult> fluidics;
        fixture.manager->GetValidationResults(middle, input, optics, reporter, classify, fluidics);
        // Only fluidics is checked; those rows exist only because the fixture wrote all
        // procedures.
        if (!fluidics) {
            state.SkipWithError("run not found");
        }
    }
}

// The same optics rows with their runs, read straight from the engine through one join.
void BM_PlainJoin(benchmark::State& state) {
    Fixture& fixture = FixtureOf(state.range(0));
    // The engine is used directly: read-only, keyed like the fixture, and the statement is
    // prepared once outside the timed loop.
    sqlite3* db = nullptr;
    sqlite3_open_v2(fixture.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const CString key = CKaxonInterface::GetNewKXDatabasePassword();
    sqlite3_key(db, key.GetString(), key.GetLength());
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "select * from OpticalResults o join ValidationResults v on "
                       "o.Date_Time = v.Date_Time order by o.Date_Time",
                       -1, &statement, nullptr);
    for (auto _ : state) {
        long rows = 0;
        double sum = 0;
        // Every column of every row is fetched, text as text and the rest as doubles, so the
        // join's results are actually read and not only stepped over.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                } else {
                    sum += sqlite3_column_double(statement, c);
                }
            }
            ++rows;
        }
        // Reset so the next iteration steps from the first row again.
        sqlite3_reset(statement);
        // The join gives one row per run, so the count must equal the size.
        if (rows != state.range(0)) {
            state.SkipWithError("wrong number of rows");
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.SetComplexityN(state.range(0));
}

}  // namespace

// Sizes 1,000, 10,000 and 100,000; Complexity fits the times against the N that SetComplexityN
// reports.
BENCHMARK(BM_PlainJoin)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_GetOpticalResults)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_GetReporterResults)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
// No complexity fit here, because one run is read whatever the size.
BENCHMARK(BM_GetValidationResultsOfOneRun)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
