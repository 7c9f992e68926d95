// kxv: the terminal host of the validation module.
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/ServiceCalls.h"
#include "platform/types/ComError.h"
#include "platform/utility/CoreDumps.h"
#include "platform/utility/UserInput.h"
#include "service/Worker.h"
#include "stores/Accounts.h"

namespace kxv::app {

namespace {

// Every subcommand, in the order the help lists them.
std::vector<Command> Commands() {
    return {JudgeCommand(),   ValidateCommand(), WatchCommand(), ControlsCommand(), SpecsCommand(),
            ResultsCommand(), TrendCommand(),    ShowCommand(),  SignCommand(),     ReportCommand(),
            AuditCommand(),   UsersCommand(),    DbCommand(),    KitCommand(),      ServerCommand(),
            SyncCommand(),    ServiceCommand()};
}

// An option given with an empty value is bad input: taking it as "not given" would quietly
// fall back to a default (another folder, the system user, every run) the caller did not ask
// for. The chosen subcommands are walked down to the one that runs.
void CheckNoEmptyValues(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_type_size_max() == 0 || option->count() == 0) {
            continue;  // a flag, or not given
        }
        for (const std::string& value : option->results()) {
            if (value.empty()) {
                throw UsageError(option->get_name() + " was given an empty value");
            }
        }
    }
    for (const CLI::App* sub : app.get_subcommands()) {
        CheckNoEmptyValues(*sub);
    }
}

}  // namespace

}  // namespace kxv::app

int main(int argc, char** argv) {
    using namespace kxv::app;
    try {
        // The database key and the passwords typed in pass through this process.
        kxv::KeepSecretsOutOfCoreDumps();
    } catch (const std::exception& e) {
        std::cerr << "kxv: " << e.what() << "\n";
        return kExitFailure;
    }
    // A worker of the instrument service takes its command line from the call it waits for.
    std::vector<std::string> call;
    std::vector<char*> callArgv;
    try {
        if (const auto served = kxv::service::WaitForCall()) {
            call = *served;
            callArgv.push_back(argv[0]);
            for (std::string& arg : call) {
                callArgv.push_back(arg.data());
            }
            callArgv.push_back(nullptr);
            argc = static_cast<int>(callArgv.size()) - 1;
            argv = callArgv.data();
        }
        // Under the instrument service the user's input is the calling client's.
        kxv::TakeInputFromServiceClient();
    } catch (const std::exception& e) {
        std::cerr << "kxv: " << e.what() << "\n";
        return kExitFailure;
    }
    CLI::App app{"kxv: validates a bead-based multiplex flow analyser with a validation kit",
                 "kxv"};
    app.set_version_flag("--version", "kxv " KXV_VERSION);
    app.require_subcommand(0, 1);
    app.fallthrough(false);

    CLI::App* help = app.add_subcommand("help", "Show this help");

    std::map<CLI::App*, Runner> runners;
    for (const Command& command : Commands()) {
        CLI::App* sub = app.add_subcommand(command.name, command.description);
        runners[sub] = command.setup(*sub);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "kxv: " << e.what() << " (see 'kxv help')\n";
        return kExitBadInput;
    }

    const auto chosen = app.get_subcommands();
    if (chosen.empty() || chosen.front() == help) {
        std::cout << app.get_formatter()->make_help(&app, "kxv", CLI::AppFormatMode::Normal);
        return kExitSuccess;
    }
    try {
        CheckServedCall(app);
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (const std::optional<int> served = RunInService(app, args)) {
            return *served;
        }
        CheckNoEmptyValues(app);
        CheckAsNames(app);
        return runners.at(chosen.front())();
    } catch (const UsageError& e) {
        std::cerr << "kxv: " << e.what() << "\n";
        return kExitBadInput;
    } catch (const kxv::accounts::Refused& e) {
        // A change the actor may not make, refused by the library: nothing was changed.
        std::cerr << "kxv: " << e.what() << "\n";
        return kExitBadInput;
    } catch (const _com_error& e) {
        std::cerr << "kxv: " << e.ErrorMessage() << "\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << "kxv: " << e.what() << "\n";
        return kExitFailure;
    }
}
