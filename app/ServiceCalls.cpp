// Command lines sent to the instrument service.
#include "app/ServiceCalls.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "commands/UsageError.h"
#include "platform/utility/UserInput.h"
#include "service/Client.h"

namespace kxv::app {

namespace {

// The options that name files, by whether the command writes them.
std::map<const CLI::Option*, bool>& FileOptions() {
    // A function-local static registry maps each option to whether the command writes the file
    // (true) or reads it (false). ReadsFile and WritesFile fill it during setup, and forwarding
    // and served-call checks read it.
    static std::map<const CLI::Option*, bool> options;
    return options;
}

// True only when this command has the option and it was given at least once.
bool Given(const CLI::App& command, const std::string& name) {
    const CLI::Option* option = command.get_option_no_throw(name);
    return option != nullptr && option->count() > 0;
}

// The names an option is given by on a command line.
std::vector<std::string> OptionNames(const CLI::Option& option) {
    // Long names get "--" and short names get "-": an option declared as "-o,--out" yields "--out"
    // and "-o".
    std::vector<std::string> names;
    for (const std::string& name : option.get_lnames()) {
        names.push_back("--" + name);
    }
    for (const std::string& name : option.get_snames()) {
        names.push_back("-" + name);
    }
    return names;
}

// The arguments that name files, found by the options given: "--name VALUE" and
// "--name=VALUE" (made two arguments here first), and positional values.
std::vector<kxv::service::FileArgument> FileArguments(const CLI::App& command,
                                                      std::vector<std::string>& args) {
    // First, the registered file options that were actually given are collected together with
    // their write flag.
    std::vector<std::pair<const CLI::Option*, bool>> given;
    for (const CLI::Option* option : command.get_options()) {
        const auto marked = FileOptions().find(option);
        if (marked != FileOptions().end() && option->count() > 0) {
            given.emplace_back(option, marked->second);
        }
    }
    // "--out=x.csv" is split into "--out" and "x.csv" in place, so the next pass sees only the
    // two-argument form; the insertion shifts later indices by one.
    for (const auto& [option, output] : given) {
        for (const std::string& name : OptionNames(*option)) {
            for (std::size_t i = 0; i < args.size(); ++i) {
                if (args[i].rfind(name + "=", 0) == 0) {
                    const std::string value = args[i].substr(name.size() + 1);
                    args[i] = name;
                    args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, value);
                }
            }
        }
    }
    // The argument after each option name is taken as a file. The bound i + 1 < size skips a
    // trailing name that has no value, and claimed keeps one index from being counted twice.
    std::vector<kxv::service::FileArgument> files;
    std::set<std::size_t> claimed;
    for (const auto& [option, output] : given) {
        for (const std::string& name : OptionNames(*option)) {
            for (std::size_t i = 0; i + 1 < args.size(); ++i) {
                if (args[i] == name && claimed.insert(i + 1).second) {
                    files.push_back({i + 1, output});
                }
            }
        }
        if (!option->get_positional()) {
            continue;
        }
        // Each positional value is searched from the end, and the last unclaimed match is taken.
        // For args {"show", "a.csv", "a.csv"} given as two values, the first value claims index 2
        // and the second claims index 1.
        for (const std::string& value : option->results()) {
            for (std::size_t i = args.size(); i-- > 0;) {
                if (args[i] == value && claimed.insert(i).second) {
                    files.push_back({i, output});
                    break;
                }
            }
        }
    }
    // The indices refer to the rewritten args, so the caller must send that same vector.
    return files;
}

// Whether the command line chooses a command on the validation database: the command (down to
// its last subcommand), or none.
const CLI::App* OnTheDatabase(const CLI::App& app) {
    // Only these top-level commands are forwarded; the first chosen subcommand is tested, then
    // followed down to its deepest subcommand.
    static const std::set<std::string> kOnTheDatabase = {"validate", "controls", "specs", "results",
                                                         "trend",    "show",     "sign",  "report",
                                                         "audit",    "users",    "db",    "sync"};
    const auto chosen = app.get_subcommands();
    if (chosen.empty() || kOnTheDatabase.count(chosen.front()->get_name()) == 0) {
        return nullptr;
    }
    const CLI::App* command = chosen.front();
    while (!command->get_subcommands().empty()) {
        command = command->get_subcommands().front();
    }
    // --server or --kit-db on that deepest command points at records elsewhere, so the command
    // runs locally.
    if (Given(*command, "--server") || Given(*command, "--kit-db")) {
        return nullptr;  // the lab server's records, or a kit database: not the service's
    }
    return command;
}

}  // namespace

// The option is marked and returned so the call can wrap add_option. A later ReadsFile or
// WritesFile on the same option overrides the flag.
CLI::Option* ReadsFile(CLI::Option* option) {
    FileOptions()[option] = false;
    return option;
}

CLI::Option* WritesFile(CLI::Option* option) {
    FileOptions()[option] = true;
    return option;
}

// nullopt means the command runs locally: either it is not a database command, or the service mode
// is None. ClientMode's invalid_argument becomes a UsageError. --db and --gui are refused. The
// rewrite works on a copy, sent, so args is left unchanged.
std::optional<int> RunInService(const CLI::App& app, const std::vector<std::string>& args) {
    const CLI::App* command = OnTheDatabase(app);
    if (command == nullptr) {
        return std::nullopt;
    }
    const kxv::service::Mode mode = [] {
        try {
            return kxv::service::ClientMode();
        } catch (const std::invalid_argument& e) {
            throw kxv::commands::UsageError(e.what());
        }
    }();
    if (mode == kxv::service::Mode::None) {
        return std::nullopt;
    }
    if (Given(*command, "--db")) {
        throw kxv::commands::UsageError(
            "--db names a database of your own, but the instrument service keeps the "
            "validation database (KXV_SERVICE=" +
            std::string(kxv::service::ModeName(mode)) + ")");
    }
    if (Given(*command, "--gui")) {
        throw kxv::commands::UsageError(
            "--gui is not available through the instrument service yet; run the command "
            "without it");
    }
    std::vector<std::string> sent = args;
    const auto files = FileArguments(*command, sent);
    return kxv::service::RunThroughService(mode, sent, files);
}

// When serving a service call, the command must be a forwarded database command without --db or
// --gui. Every value of a registered file option must then resolve inside the current directory.
void CheckServedCall(const CLI::App& app) {
    if (!kxv::ServesServiceCall()) {
        return;
    }
    const CLI::App* command = OnTheDatabase(app);
    if (command == nullptr || Given(*command, "--db") || Given(*command, "--gui")) {
        throw kxv::commands::UsageError(
            "the instrument service runs the commands on its validation database only");
    }
    // The trailing "/" makes the prefix match whole folder names. With a current directory of /w,
    // "/work/x" fails, and "sub/../../x" normalizes to outside /w/ and fails too.
    const std::string folder = std::filesystem::current_path().string() + "/";
    for (const CLI::Option* option : command->get_options()) {
        if (FileOptions().count(option) == 0) {
            continue;
        }
        for (const std::string& value : option->results()) {
            const std::string path = std::filesystem::absolute(value).lexically_normal().string();
            if (path.rfind(folder, 0) != 0) {
                throw kxv::commands::UsageError(
                    "the instrument service opens no file of its callers' but the copies of "
                    "this call: " +
                    value);
            }
        }
    }
}

}  // namespace kxv::app
