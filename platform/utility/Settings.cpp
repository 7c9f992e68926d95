#include "platform/utility/Settings.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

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

CString GetModuleFolder() {
    CString folder = GetSetting("KXV_TEMPLATE_DIR");
    if (folder.IsEmpty()) {
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        const std::string program =
            length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
        const size_t slash = program.rfind('/');
        folder = slash == std::string::npos ? CString("./") : CString(program.substr(0, slash));
    }
    if (folder.Right(1) != "/") {
        folder += '/';
    }
    return folder;
}

}  // namespace kxv
