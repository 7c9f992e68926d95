// The instrument service's cost to its callers, as a person at the instrument meets it: whole kxv
// programs, started and finished, at a shipped build's costs (KXV_TEST_PASSWORD_ITERATIONS unset).
// - BM_ValidateInProcess / BM_ValidateThroughService: `kxv validate --yes --measurements
//   examples/reve-high-pass.json` on a scratch database of the program's own, and through the
//   service. The latter runs in turns with in-process ones outside its timing (the machine's
//   load changes by the second): `ratio` is its median / theirs (`in_process_ms`), the goal at
//   most 1.2, and `cpu_ratio` the same for processor time, which that load moves less.
//   `kxv_cpu_ms` is the processor time of the kxv started (through the service, the client) and
//   `worker_cpu_ms` that of the service's worker, per run.
// - BM_ReadersBesideAValidation: one validation through the service while 20 clients run
//   `kxv results` through it in a loop; `longest_read_ms` is the longest single read that
//   overlapped a validation, `validation_ms` the validations' median and `read_to_validation`
//   the longest read / the validation it overlapped, at worst (goal: at most 1).
//   BM_ReadThroughService is one such `kxv results` alone, for its cost beside a validation's.
// It starts a private bus and the service once (scripts/service-session) and the kxv beside
// it. It needs root and the test accounts of scripts/setup; elsewhere it says why and stops.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kReaders = 20;

const fs::path kSource = KXV_SOURCE_DIR;
const fs::path kMeasurements = kSource / "examples" / "reve-high-pass.json";

std::string Kxv() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "kxv").string();
}

// Why the benchmarks cannot run here, or empty.
std::string MissingPrerequisite() {
    if (::geteuid() != 0) {
        return "the service runs under an account of its own and needs root to start";
    }
    for (const char* user : {"kxvtest-service", "kxvtest-member"}) {
        if (::getpwnam(user) == nullptr) {
            return std::string("no account ") + user + " (scripts/setup makes it)";
        }
    }
    if (!fs::exists(Kxv())) {
        return "no kxv program beside the benchmark at " + Kxv();
    }
    return "";
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs a shell command; its exit code and what it printed on stdout and stderr.
std::pair<int, std::string> Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return {-1, ""};
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// An environment for the programs the benchmark starts: this process's, with a scratch home and
// without the settings that choose a database, a mode, a display or a lower hash count.
class Environment {
public:
    Environment(const fs::path& home, const std::map<std::string, std::string>& settings) {
        static const std::set<std::string> dropped = {"KXV_SERVICE",
                                                      "KXV_DB",
                                                      "KXV_DB_PASSWORD",
                                                      "KXV_CONFIG_DIR",
                                                      "KXV_PROGRAM",
                                                      "KXV_TEST_PASSWORD_ITERATIONS",
                                                      "HOME",
                                                      "XDG_CONFIG_HOME",
                                                      "XDG_DATA_HOME",
                                                      "DISPLAY",
                                                      "WAYLAND_DISPLAY",
                                                      "DBUS_SESSION_BUS_ADDRESS",
                                                      "DBUS_SYSTEM_BUS_ADDRESS"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (dropped.count(text.substr(0, text.find('='))) == 0) {
                m_entries.push_back(text);
            }
        }
        m_entries.push_back("HOME=" + home.string());
        m_entries.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        m_entries.push_back("XDG_DATA_HOME=" + (home / "data").string());
        for (const auto& [name, value] : settings) {
            m_entries.push_back(name + "=" + value);
        }
        for (std::string& entry : m_entries) {
            m_pointers.push_back(entry.data());
        }
        m_pointers.push_back(nullptr);
    }
    char* const* Get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// What one run of kxv came to.
struct Run {
    int exitCode = -1;
    Clock::time_point start;
    Clock::time_point end;
    double cpuSeconds = 0;  // the program's own, user and system
    double Seconds() const { return std::chrono::duration<double>(end - start).count(); }
};

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// Runs kxv with args, its input empty, its output thrown away and its errors into errorFile.
// posix_spawn, not fork: the readers start their programs from many threads at once.
Run RunKxv(const std::vector<std::string>& args, const Environment& env,
           const fs::path& errorFile) {
    std::vector<std::string> argv = {"kxv"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    Run run;
    run.start = Clock::now();
    pid_t child = 0;
    const std::string program = Kxv();
    const int failed =
        posix_spawn(&child, program.c_str(), &actions, nullptr, pointers.data(), env.Get());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.end = Clock::now();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return run;
}

std::string LastLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// A run's failure as one line: the command, its exit code and its last line on stderr.
std::string Failure(const std::string& what, const Run& run, const fs::path& errorFile) {
    return what + " exited " + std::to_string(run.exitCode) + ": " + LastLine(errorFile);
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A private bus and the service on a fresh state folder under a scratch folder, and the
// environments of the programs that run in process and through it, for the benchmark's lifetime.
class Session {
public:
    Session() {
        // Short: the bus's socket is in it, and a socket's path has at most 107 bytes.
        char folder[] = "/tmp/kxvb-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            throw std::runtime_error("no scratch folder");
        }
        m_dir = folder;
        fs::create_directories(m_dir / "home");
        // The service's settings file takes every KXV_ setting of the starting environment.
        ::unsetenv("KXV_TEST_PASSWORD_ITERATIONS");
        const auto [code, out] = Shell("KXV_PROGRAM=" + Quote(Kxv()) + " " +
                                       Quote((kSource / "scripts" / "service-session").string()) +
                                       " start " + Quote(m_dir.string()));
        if (code != 0) {
            std::error_code ignored;
            fs::remove_all(m_dir, ignored);
            throw std::runtime_error("scripts/service-session start failed: " + out);
        }
        std::map<std::string, std::string> settings;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) {
                settings[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        if (settings["KXV_SERVICE"] != "system" || settings.count("DBUS_SYSTEM_BUS_ADDRESS") == 0) {
            Stop();
            throw std::runtime_error("scripts/service-session printed no client settings: " + out);
        }
        m_service = std::make_unique<Environment>(m_dir / "home", settings);
        m_inProcess = std::make_unique<Environment>(
            m_dir / "home",
            std::map<std::string, std::string>{{"KXV_SERVICE", "none"},
                                               {"KXV_DB", (m_dir / "in-process.mdb").string()},
                                               {"KXV_DB_PASSWORD", "service-bench"}});
    }
    ~Session() { Stop(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Environment& InProcess() const { return *m_inProcess; }
    const Environment& ThroughService() const { return *m_service; }
    fs::path ErrorFile(const std::string& name) const { return m_dir / (name + ".stderr"); }
    // The processor time of the service's ended workers so far (clock ticks' resolution).
    double WorkerCpuSeconds() const {
        std::ifstream pidFile(m_dir / "service.pid");
        pid_t pid = 0;
        pidFile >> pid;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the program's name, which ends with the last ')': state is field 3,
        // the children's user and system times are fields 16 and 17.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;) {
            values.push_back(value);
        }
        if (values.size() < 15) {
            throw std::runtime_error("cannot read the service's processor time");
        }
        return static_cast<double>(std::stoll(values[13]) + std::stoll(values[14])) /
               static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    // Ends the service and its bus, and removes the scratch folder.
    void Stop() {
        const auto [code, out] = Shell(Quote((kSource / "scripts" / "service-session").string()) +
                                       " stop " + Quote(m_dir.string()));
        if (code != 0) {
            std::cerr << "scripts/service-session stop: " << out;
        }
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path m_dir;
    std::unique_ptr<Environment> m_service;
    std::unique_ptr<Environment> m_inProcess;
};

Session* g_session = nullptr;

const std::vector<std::string> kValidate = {"validate", "--yes", "--measurements",
                                            kMeasurements.string()};
const std::vector<std::string> kResults = {"results"};

// The figures of the run, for the summary at the end.
struct Figures {
    double inProcessMs = 0;  // in turns with the validations through the service
    double throughServiceMs = 0;
    double cpuRatio = 0;
    double longestReadMs = 0;
    double validationMs = 0;
    double worstRatio = 0;  // the longest read / the validation it overlapped, at worst
} g_figures;

// What runs of one command line cost: each run's wall time, and the processor time of the kxv
// started and of the service's workers, in all.
struct Costs {
    std::vector<double> seconds;
    double kxvCpu = 0;
    double workerCpu = 0;
    double MedianMs() const { return Median(seconds) * 1000; }
    double CpuMs() const {
        return (kxvCpu + workerCpu) / static_cast<double>(seconds.size()) * 1000;
    }
};

// Runs args once in process or through the service and adds its costs; false (the benchmark
// skipped, naming the failure) when it fails.
bool RunOnce(benchmark::State& state, const std::vector<std::string>& args, bool throughService,
             Costs& costs) {
    const Environment& env = throughService ? g_session->ThroughService() : g_session->InProcess();
    const fs::path errors = g_session->ErrorFile(throughService ? "service" : "in-process");
    const double workerCpu = g_session->WorkerCpuSeconds();
    const Run run = RunKxv(args, env, errors);
    if (run.exitCode != 0) {
        state.SkipWithError(Failure("kxv " + args.front(), run, errors).c_str());
        return false;
    }
    costs.seconds.push_back(run.Seconds());
    costs.kxvCpu += run.cpuSeconds;
    costs.workerCpu += g_session->WorkerCpuSeconds() - workerCpu;
    return true;
}

// Whole commands, one per iteration, after one outside the timing (a first validation makes
// the in-process database; both then validate on a database that holds runs). With inProcess,
// each iteration also runs args in process outside the timing, so that both meet the same load
// of a shared machine; their costs go there.
Costs Commands(benchmark::State& state, const std::vector<std::string>& args, bool throughService,
               Costs* inProcess = nullptr) {
    Costs warmUp, costs;
    if (!RunOnce(state, args, throughService, warmUp) ||
        (inProcess != nullptr && !RunOnce(state, args, false, warmUp))) {
        return {};
    }
    for (auto _ : state) {
        if (!RunOnce(state, args, throughService, costs)) {
            return {};
        }
        if (inProcess != nullptr) {
            state.PauseTiming();
            const bool ran = RunOnce(state, args, false, *inProcess);
            state.ResumeTiming();
            if (!ran) {
                return {};
            }
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["median_ms"] = costs.MedianMs();
    state.counters["kxv_cpu_ms"] = costs.kxvCpu / iterations * 1000;
    if (throughService) {
        state.counters["worker_cpu_ms"] = costs.workerCpu / iterations * 1000;
    }
    return costs;
}

void BM_ValidateInProcess(benchmark::State& state) {
    Commands(state, kValidate, false);
}

void BM_ValidateThroughService(benchmark::State& state) {
    Costs inProcess;
    const Costs service = Commands(state, kValidate, true, &inProcess);
    if (service.seconds.empty() || inProcess.seconds.empty()) {
        return;
    }
    g_figures.inProcessMs = inProcess.MedianMs();
    g_figures.throughServiceMs = service.MedianMs();
    g_figures.cpuRatio = service.CpuMs() / inProcess.CpuMs();
    state.counters["in_process_ms"] = g_figures.inProcessMs;
    state.counters["ratio"] = g_figures.throughServiceMs / g_figures.inProcessMs;
    state.counters["cpu_ratio"] = g_figures.cpuRatio;
}

// One read alone, for what a read costs beside a validation.
void BM_ReadThroughService(benchmark::State& state) {
    Commands(state, kResults, true);
}

// One reader: runs `kxv results` until told to stop, keeping each read's times.
class Reader {
public:
    explicit Reader(int index) : m_errors(g_session->ErrorFile("reader-" + std::to_string(index))) {
        m_thread = std::thread([this] { Loop(); });
    }
    ~Reader() { Stop(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::size_t Reads() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_runs.size();
    }
    // After Stop: the reads and the first failure, if any.
    const std::vector<Run>& Runs() const { return m_runs; }
    const std::string& Error() const { return m_error; }

private:
    void Loop() {
        while (!m_stop) {
            const Run run = RunKxv(kResults, g_session->ThroughService(), m_errors);
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (run.exitCode != 0) {
                m_error = Failure("kxv results", run, m_errors);
                return;
            }
            m_runs.push_back(run);
        }
    }

    fs::path m_errors;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Run> m_runs;
    std::string m_error;
    std::thread m_thread;
};

// Each iteration: the readers start and each finishes one read (so that all of them are at it),
// then one validation runs through the service; the reads that overlapped it are judged.
void BM_ReadersBesideAValidation(benchmark::State& state) {
    const fs::path errors = g_session->ErrorFile("validation");
    double longest = 0, worst = 0;
    std::vector<double> validations, reads;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Reader>> readers;
        for (int i = 0; i < kReaders; ++i) {
            readers.push_back(std::make_unique<Reader>(i));
        }
        const auto allRead = [&] {
            return std::all_of(readers.begin(), readers.end(),
                               [](const auto& reader) { return reader->Reads() > 0; });
        };
        while (!allRead()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const Run run = RunKxv(kValidate, g_session->ThroughService(), errors);
        for (auto& reader : readers) {
            reader->Stop();
        }
        if (run.exitCode != 0) {
            state.SkipWithError(Failure("kxv validate", run, errors).c_str());
            return;
        }
        for (const auto& reader : readers) {
            if (!reader->Error().empty()) {
                state.SkipWithError(reader->Error().c_str());
                return;
            }
            for (const Run& read : reader->Runs()) {
                if (read.start < run.end && read.end > run.start) {
                    longest = std::max(longest, read.Seconds());
                    worst = std::max(worst, read.Seconds() / run.Seconds());
                    reads.push_back(read.Seconds());
                }
            }
        }
        validations.push_back(run.Seconds());
    }
    g_figures.longestReadMs = longest * 1000;
    g_figures.validationMs = Median(validations) * 1000;
    g_figures.worstRatio = worst;
    state.counters["longest_read_ms"] = g_figures.longestReadMs;
    state.counters["validation_ms"] = g_figures.validationMs;
    state.counters["read_to_validation"] = worst;
    state.counters["median_read_ms"] = Median(reads) * 1000;
    state.counters["reads_beside"] = static_cast<double>(reads.size());
}

void Summary() {
    if (g_figures.inProcessMs > 0 && g_figures.throughServiceMs > 0) {
        const double ratio = g_figures.throughServiceMs / g_figures.inProcessMs;
        std::printf(
            "validate: %.0f ms in process, %.0f ms through the service: %.2f times "
            "(goal: at most 1.2) %s; processor time %.2f times\n",
            g_figures.inProcessMs, g_figures.throughServiceMs, ratio,
            ratio <= 1.2 ? "met" : "MISSED", g_figures.cpuRatio);
    }
    if (g_figures.validationMs > 0) {
        std::printf(
            "%d readers beside a validation: longest read %.0f ms, validation %.0f ms "
            "(median); longest read / its validation at worst %.2f (goal: at most 1) %s\n",
            kReaders, g_figures.longestReadMs, g_figures.validationMs, g_figures.worstRatio,
            g_figures.worstRatio <= 1 ? "met" : "MISSED");
    }
}

}  // namespace

BENCHMARK(BM_ValidateInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_ValidateThroughService)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_ReadThroughService)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
// The longest of three: the validation's is the longest of its three too.
BENCHMARK(BM_ReadersBesideAValidation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string missing = MissingPrerequisite();
    if (!missing.empty()) {
        std::printf("service_bench: skipped: %s\n", missing.c_str());
        return 0;
    }
    try {
        Session session;
        g_session = &session;
        benchmark::RunSpecifiedBenchmarks();
        g_session = nullptr;
        Summary();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "service_bench: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
