// The control kit database file: its encryption password and how a new one is prepared
// (its ControlNumber and GeneralInfo tables, identity and version, and the two kit passwords).
#pragma once

#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"

namespace kxv::kit {

// The file's encryption key: the setting KXV_KIT_DB_PASSWORD, "VendraFiles" when unset.
CString GetControlKitDatabasePassword();

// Creates a control kit database at path: identity "VKU-100", version 1.0.001, the empty
// tables of signatures, record versions and the wait after wrong passwords, and the two passwords
// stored as hashes (addPassword allows adding, editing and deleting, finalizePassword also
// finalizing). The specification tables are added on first open by the manager. Throws
// std::runtime_error when the file exists (it is never overwritten), _com_error when the database
// cannot be written. Its kit.create entry is who's.
void CreateControlKitDatabase(const CString& path, const CString& addPassword,
                              const CString& finalizePassword,
                              const CKXDatabase::Operator& who = {});

}  // namespace kxv::kit
