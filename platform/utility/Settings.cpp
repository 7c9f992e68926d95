/*
 * Reads settings from the environment, treating an empty value as unset. It derives the config and
 * data homes from the XDG variables, falling back to HOME, or "." when HOME is unset.
 * MakePrivateFolders creates a path one prefix at a time with owner-only access, and
 * GetModuleFolder finds the running program's folder unless a setting overrides it.
 */
#include "platform/utility/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/types/ComError.h"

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

void MakePrivateFolders(const std::string& path) {
    // Starts searching at index 1 so a leading '/' never yields an empty prefix. "/a/b/c" tries
    // "/a", "/a/b", then the whole path once at becomes npos.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        // A folder that already exists fails mkdir with EEXIST and keeps its own mode.
        if (mkdir(folder.c_str(), 0700) == 0) {
            // The umask may have taken bits from the owner too.
            if (chmod(folder.c_str(), 0700) != 0) {
                // Both breaks leave errno from the failing mkdir or chmod for the message below.
                break;
            }
        } else if (errno != EEXIST) {
            break;
        }
        if (at == std::string::npos) {
            return;
        }
    }
    CString text;
    text.Format("Cannot make the folder of %s: %s", path.c_str(), std::strerror(errno));
    throw _com_error(E_FAIL, text);
}

CString GetModuleFolder() {
    CString folder = GetSetting("KXV_TEMPLATE_DIR");
    if (folder.IsEmpty()) {
        char path[4096];
        // readlink writes no terminator, so length bounds the copy. On failure, program stays
        // empty and the folder falls back to "./".
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        const std::string program =
            length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
        const size_t slash = program.rfind('/');
        folder = slash == std::string::npos ? CString("./") : CString(program.substr(0, slash));
    }
    // A single trailing '/' is ensured: "templates" becomes "templates/", and "/opt/x/" is left as
    // it is.
    if (folder.Right(1) != "/") {
        folder += '/';
    }
    return folder;
}

}  // namespace kxv
