// Current-table bookkeeping. Everything runs on the caller's thread, one operation at a time.
#include "platform/resources/StringTable.h"

namespace {

const CStringTable* g_currentTable = nullptr;
bool g_initialised = false;

}  // namespace

bool CStringTable::Lookup(unsigned id, CString& text) const {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) {
        return false;
    }
    text = it->second;
    return true;
}

// Binds the module's table on first call; SetCurrentStringTable reads through here first, so a
// host table set before any lookup is not overwritten later by this lazy binding.
const CStringTable* GetCurrentStringTable() {
    if (!g_initialised) {
        g_currentTable = &GetModuleStringTable();
        g_initialised = true;
    }
    return g_currentTable;
}

const CStringTable* SetCurrentStringTable(const CStringTable* table) {
    const CStringTable* previous = GetCurrentStringTable();
    g_currentTable = table;
    return previous;
}

// The scope makes LoadString read this module's table even while a host's table is current. The
// host's table is restored on return.
CString LoadModuleString(unsigned id) {
    ResourceScope scope;
    CString text;
    text.LoadString(id);
    return text;
}
