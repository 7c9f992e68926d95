// How the QC trend and the streamed results listing scale with the number of stored runs.
// A validation database is filled with N runs: one run is written through the data manager,
// the others are copies of its rows under other date-times (with an RP1 CV that varies, so
// that the series has a spread), made by one statement per table.
//
// BM_TrendVsPlainSelect: one `trend` (the series read, its baseline and rules) beside a plain
// select of the same column with its run keys, oldest first, on its own connection; the
// counter `ratio` is trend time / select time. BM_Trend alone gives the complexity in N.
// BM_ResultsCsv: `kxv results --csv` run as a program, its peak memory as `peak_rss_MB`.
#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchDatabase.h"
#include "datamanager/CKXVDataManager.h"
#include "platform/utility/CKaxonInterface.h"

namespace {

namespace fs = std::filesystem;

using kxv::bench::Fixture;
using kxv::bench::kFirstRun;
using kxv::bench::kOneMinute;
using kxv::bench::WriteFirstRun;

sqlite3* OpenRaw(const fs::path& path, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path.string());
    }
    const CString key = CKaxonInterface::GetNewKXDatabasePassword();
    sqlite3_key(db, key.GetString(), key.GetLength());
    return db;
}

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text + " in " + sql);
    }
}

std::vector<std::string> Columns(sqlite3* db, const std::string& table) {
    std::vector<std::string> columns;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, ("pragma table_info(" + table + ")").c_str(), -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        columns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    return columns;
}

// A database of `runs` runs, with every procedure or optics alone; made once per size.
Fixture& FixtureOf(long runs, bool allProcedures) {
    static std::map<std::pair<long, bool>, Fixture> fixtures;
    Fixture& fixture = fixtures[{runs, allProcedures}];
    if (fixture.manager) {
        return fixture;
    }
    fixture.path = fs::temp_directory_path() /
                   ("kxv-trend-bench-" + std::to_string(getpid()) + "-" + std::to_string(runs) +
                    (allProcedures ? "-all" : "-optics") + ".mdb");
    WriteFirstRun(fixture.path, allProcedures);
    sqlite3* db = OpenRaw(fixture.path, SQLITE_OPEN_READWRITE);
    Exec(db, "BEGIN");
    std::vector<std::string> tables = {"ValidationResults", "OpticalResults"};
    if (allProcedures) {
        tables.insert(tables.end(), {"ReporterResults", "ClassifyResults", "FluidicsResults"});
    }
    for (const std::string& table : tables) {
        std::string others, values;
        for (const std::string& column : Columns(db, table)) {
            if (column == "Date_Time") {
                continue;
            }
            others += "," + column;
            values += column == "RP1CVVal" ? ",6.0 + (n.i % 7) * 0.1" : "," + column;
        }
        Exec(db, "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                     std::to_string(runs - 1) + ") insert into " + table + " (Date_Time" + others +
                     ") select " + std::to_string(kFirstRun) + " + n.i * " +
                     std::to_string(kOneMinute) + values + " from n, " + table +
                     " where Date_Time = " + std::to_string(kFirstRun));
    }
    Exec(db, "COMMIT");
    sqlite3_close(db);
    fixture.manager =
        std::make_unique<CKXVDataManager>(fixture.path.c_str(), CKXVDataManager::ReadOnly{});
    return fixture;
}

CKXVDataManager::TrendQuery RP1CVQuery() {
    CKXVDataManager::TrendQuery query;
    query.metric = kxv::trend::FindMetric("optics.rp1_cv");
    return query;
}

// The trend of N runs.
size_t Trend(const CKXVDataManager& manager) {
    kxv::trend::Series series;
    if (!manager.GetTrendSeries(RP1CVQuery(), series)) {
        throw std::runtime_error("no series");
    }
    return series.points.size();
}

// The plain select: the same column with its run keys, oldest first, on a connection of its
// own (opened once, outside the timing).
size_t PlainSelect(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "select Date_Time, RP1CVVal from OpticalResults order by Date_Time", -1,
                       &statement, nullptr);
    size_t rows = 0;
    double sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        sum += sqlite3_column_double(statement, 0) + sqlite3_column_double(statement, 1);
        ++rows;
    }
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(sum);
    return rows;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and processor time of one piece of work, added to the totals.
struct Spent {
    double wall = 0;
    double cpu = 0;
    void Add(const std::function<size_t()>& work, size_t expected) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        const size_t rows = work();
        cpu += CpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rows != expected) {
            throw std::runtime_error("read " + std::to_string(rows) + " rows, not " +
                                     std::to_string(expected));
        }
    }
};

// Both in one benchmark, in turns, so that both meet the same machine load and page cache.
// The processor times are the figures to compare on a machine shared with other work.
void BM_TrendVsPlainSelect(benchmark::State& state) {
    const long runs = state.range(0);
    Fixture& fixture = FixtureOf(runs, false);
    sqlite3* db = OpenRaw(fixture.path, SQLITE_OPEN_READONLY);
    Spent trend, select;
    for (auto _ : state) {
        trend.Add([&] { return Trend(*fixture.manager); }, runs);
        select.Add([&] { return PlainSelect(db); }, runs);
    }
    sqlite3_close(db);
    const double n = static_cast<double>(state.iterations());
    state.counters["trend_ms"] = trend.wall / n * 1000;
    state.counters["select_ms"] = select.wall / n * 1000;
    state.counters["ratio"] = trend.wall / select.wall;
    state.counters["trend_cpu_ms"] = trend.cpu / n * 1000;
    state.counters["select_cpu_ms"] = select.cpu / n * 1000;
    state.counters["cpu_ratio"] = trend.cpu / select.cpu;
}

void BM_Trend(benchmark::State& state) {
    Fixture& fixture = FixtureOf(state.range(0), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Trend(*fixture.manager));
    }
    state.SetComplexityN(state.range(0));
}

// The peak resident memory of a running process so far, in kB (VmHWM; 0 once it has ended).
long PeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// kxv results --csv as a program, its output thrown away. Its peak memory is read from the
// process itself while it runs (every 5 ms): the rusage of a forked child would count the
// memory of this process, which holds the fixtures.
void BM_ResultsCsv(benchmark::State& state) {
    Fixture& fixture = FixtureOf(state.range(0), true);
    const std::string kxv = (fs::read_symlink("/proc/self/exe").parent_path() / "kxv").string();
    long peak = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            if (freopen("/dev/null", "w", stdout) == nullptr) {
                _exit(126);
            }
            execl(kxv.c_str(), "kxv", "results", "--csv", "--db", fixture.path.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            peak = std::max(peak, PeakKb(child));
            usleep(5000);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("kxv results --csv failed");
            break;
        }
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_TrendVsPlainSelect)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Trend)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ResultsCsv)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
