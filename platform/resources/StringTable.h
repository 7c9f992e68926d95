// The string table: every text the module shows or executes, by id.
// A host may make its own table current (as a host application has its own resources);
// ResourceScope makes this module's table current for one operation and restores the host's.
#pragma once

#include <map>
#include <string>

#include "platform/types/CString.h"

class CStringTable {
public:
    using Entries = std::map<unsigned, std::string>;

    explicit CStringTable(Entries entries) : m_entries(std::move(entries)) {}

    // Copies the text of id into text; false, text unchanged, when the table lacks the id.
    bool Lookup(unsigned id, CString& text) const;
    const Entries& GetEntries() const { return m_entries; }

private:
    Entries m_entries;
};

// This module's own table (platform/resources/ModuleStrings.cpp).
const CStringTable& GetModuleStringTable();

// The table that CString::LoadString reads. Initially this module's table.
const CStringTable* GetCurrentStringTable();
// Makes table current and returns the table that was current before.
const CStringTable* SetCurrentStringTable(const CStringTable* table);

// Makes this module's table current for its lifetime, then restores the previous one.
class ResourceScope {
public:
    ResourceScope() : m_previous(SetCurrentStringTable(&GetModuleStringTable())) {}
    ~ResourceScope() { SetCurrentStringTable(m_previous); }
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

private:
    const CStringTable* m_previous;
};

// The module's text of id, loaded under a ResourceScope; empty when the id is unknown.
CString LoadModuleString(unsigned id);
