// The lab server at a lab's scale, on a throwaway PostgreSQL cluster: INSTRUMENTS instruments
// (default 50) of RUNS runs each (default 2,000) are synced, then
// - BM_LabTrend: the series of one metric on every instrument, as `kxv trend --server` reads
//   them (goal: under 1 s for the whole lab);
// - BM_DailySync: one instrument's sync after two new runs (goal: under 1 s).
// Run it from the build's bin folder: it starts kxv_lab_fixture beside it to write the
// instruments' runs. Everything it makes lives in a scratch folder that goes at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "server/LabRead.h"
#include "server/LabServer.h"
#include "server/LabSync.h"
#include "tests/server/PgCluster.h"

namespace {

namespace fs = std::filesystem;

int Setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

const int kInstruments = Setting("INSTRUMENTS", 50);
const int kRuns = Setting("RUNS", 2000);

struct Lab {
    fs::path folder;
    std::string connection;
    std::string instrumentDb;  // the first instrument's database
    int runs = kRuns;          // runs in it so far
};

std::string Serial(int i) {
    return "SN-BENCH-" + std::to_string(100 + i).substr(1);
}

void Fixture(const std::string& db, const std::string& serial, int runs, int first) {
    const std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string();
    const std::string command = "'" + bin + "/kxv_lab_fixture' '" + db + "' " + serial + " " +
                                std::to_string(runs) + " " + std::to_string(first);
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("kxv_lab_fixture failed: " + command);
    }
}

bool g_made = false;  // whether a benchmark made the lab

Lab& TheLab() {
    static Lab lab = [] {
        g_made = true;
        Lab made;
        made.folder = fs::temp_directory_path() / ("kxv-lab-bench-" + std::to_string(getpid()));
        fs::create_directories(made.folder / "home");
        // The instruments' key file goes into the scratch folder, not the user's home.
        setenv("HOME", (made.folder / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (made.folder / "home" / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (made.folder / "home" / "data").c_str(), 1);
        kxv::test::PgCluster& cluster = kxv::test::PgCluster::Get();
        const std::string database = cluster.NewDatabase();
        {
            kxv::server::LabServer admin(
                cluster.Connection(database, kxv::test::PgCluster::kAdmin));
            admin.Init({});
        }
        made.connection = cluster.Connection(database, "kxv_sync");
        const std::string base = (made.folder / "base.mdb").string();
        Fixture(base, "SN-BENCH", kRuns, 0);
        kxv::server::LabServer server(made.connection);
        for (int i = 1; i <= kInstruments; ++i) {
            const std::string db = (made.folder / (Serial(i) + ".mdb")).string();
            fs::copy_file(base, db);
            kxv::server::SyncOptions options;
            options.databasePath = db;
            options.serialNumber = Serial(i);
            kxv::server::Sync(server, options);
        }
        made.instrumentDb = (made.folder / (Serial(1) + ".mdb")).string();
        return made;
    }();
    return lab;
}

void BM_LabTrend(benchmark::State& state) {
    Lab& lab = TheLab();
    kxv::server::LabServer server(lab.connection);
    CKXVDataManager::TrendQuery query;
    query.metric = kxv::trend::FindMetric("optics.dd_median");
    size_t points = 0;
    for (auto _ : state) {
        const std::vector<kxv::trend::Series> series = kxv::server::LabTrend(server, {}, query);
        points = 0;
        for (const auto& one : series) {
            points += one.points.size();
        }
        benchmark::DoNotOptimize(points);
    }
    state.counters["instruments"] = kInstruments;
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_LabTrend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_DailySync(benchmark::State& state) {
    Lab& lab = TheLab();
    kxv::server::LabServer server(lab.connection);
    kxv::server::SyncOptions options;
    options.databasePath = lab.instrumentDb;
    options.serialNumber = Serial(1);
    for (auto _ : state) {
        state.PauseTiming();
        Fixture(lab.instrumentDb, "SN-BENCH", 2, lab.runs);
        lab.runs += 2;
        state.ResumeTiming();
        const kxv::server::SyncCounts counts = kxv::server::Sync(server, options);
        if (counts.runs() != 2) {
            state.SkipWithError("the daily sync did not push the two new runs");
            break;
        }
    }
}
BENCHMARK(BM_DailySync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int code = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lab_bench: %s\n", e.what());
        code = 1;
    }
    if (g_made) {
        kxv::test::PgCluster::Get().Stop();
        std::error_code ignored;
        fs::remove_all(TheLab().folder, ignored);
    }
    benchmark::Shutdown();
    return code;
}
