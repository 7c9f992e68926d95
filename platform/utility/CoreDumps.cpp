// Core dumps off for the life of the process.
#include "platform/utility/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <system_error>

namespace kxv {

void KeepSecretsOutOfCoreDumps() {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) {
        throw std::system_error(errno, std::generic_category(), "the core file limit");
    }
#if !defined(__SANITIZE_ADDRESS__)
    // The leak checker of a sanitizer build reads the process from a helper it starts, which a
    // process that is not dumpable refuses; such builds keep only the limit above.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "the dumpable flag");
    }
#endif
}

}  // namespace kxv
