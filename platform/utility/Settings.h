// Settings are environment variables; these read them.
#pragma once

#include "platform/types/CString.h"

namespace kxv {

// The value of a setting, or fallback when it is unset or empty.
CString GetSetting(const char* name, const char* fallback = "");
// $XDG_CONFIG_HOME, or $HOME/.config.
CString GetConfigHome();
// $XDG_DATA_HOME, or $HOME/.local/share.
CString GetDataHome();

// The folder of the running program, ending in '/': where the report templates are. The
// setting KXV_TEMPLATE_DIR overrides it.
CString GetModuleFolder();

}  // namespace kxv
