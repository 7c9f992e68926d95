#include "platform/utility/Settings.h"

#include <cstdlib>

namespace kxv {

CString GetSetting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? CString(value) : CString(fallback);
}

CString GetConfigHome() {
    const CString home = GetSetting("XDG_CONFIG_HOME");
    return home.IsEmpty() ? GetSetting("HOME", ".") + "/.config" : home;
}

CString GetDataHome() {
    const CString home = GetSetting("XDG_DATA_HOME");
    return home.IsEmpty() ? GetSetting("HOME", ".") + "/.local/share" : home;
}

}  // namespace kxv
