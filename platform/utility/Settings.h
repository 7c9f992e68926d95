// Settings are environment variables; these read them.
#pragma once

#include <string>

#include "platform/types/CString.h"

namespace kxv {

// The value of a setting, or fallback when it is unset or empty.
CString GetSetting(const char* name, const char* fallback = "");
// $XDG_CONFIG_HOME, or $HOME/.config.
CString GetConfigHome();
// $XDG_DATA_HOME, or $HOME/.local/share.
CString GetDataHome();

// Makes each missing folder of path with mode 0700, whatever the umask; folders that exist are
// left as they are. Throws _com_error naming the folder that cannot be made.
void MakePrivateFolders(const std::string& path);

// The folder of the running program, ending in '/': where the report templates are. The
// setting KXV_TEMPLATE_DIR overrides it.
CString GetModuleFolder();

}  // namespace kxv
