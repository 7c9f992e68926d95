/*
 * Lets --gui check for a display before Qt starts, and supplies the one line printed when there is
 * none.
 */
#include "app/QtSession.h"

#include <cstdlib>

namespace kxv::app {

// A variable that is set but empty counts as absent.
bool HasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

const char* NoDisplayMessage() {
    return "kxv: --gui needs a display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM)";
}

}  // namespace kxv::app
