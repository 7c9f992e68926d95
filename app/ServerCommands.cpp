// Exit codes of the lab server's failures.
#include "app/ServerCommands.h"

#include <iostream>

#include "app/Command.h"
#include "server/LabServer.h"
#include "server/LabSync.h"

namespace kxv::app {

// ServerUsageError is rethrown as UsageError to take the bad-input path. ChainRefused prints one
// line and returns kExitNo, which is 3. Any other exception passes through untouched.
int WithServerErrors(const std::function<int()>& body) {
    try {
        return body();
    } catch (const server::ServerUsageError& e) {
        throw UsageError(e.what());
    } catch (const server::ChainRefused& e) {
        std::cerr << "kxv: " << e.what() << "\n";
        return kExitNo;
    }
}

}  // namespace kxv::app
