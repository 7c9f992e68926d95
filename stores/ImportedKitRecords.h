// What the instrument took from signed kit records: for each control number of a kit, the
// newest issue imported (its version, issue time and the key that verified it), so that an
// older record of the same number is never taken after it, whatever became of the number on
// the instrument since. Table of our own:
//   ImportedKitRecords(ControlNumber primary key (as the kit names it), Version, IssuedAt
//                      "YYYY-MM-DDTHH:MM:SSZ" (empty for version 0), KeyId, KitFile)
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/database/KXDatabase.h"

namespace kxv::kitrecords {

// One issue of a control number by the kit maker, as its signature vouches for it.
struct KitIssue {
    long version = 0;      // 1, 2, ... each time the number was signed; 0: signed before versions
    std::string issuedAt;  // "YYYY-MM-DDTHH:MM:SSZ"; empty for version 0
    std::string keyId;     // the key that signed it
};

// Whether issue was issued before held: a lower version, or the same one issued earlier.
bool IsOlder(const KitIssue& issue, const KitIssue& held);
// "version 2 issued 2026-12-13T20:00:00Z" ("version 0, signed before versions").
std::string Describe(const KitIssue& issue);

// Thrown when an import brings a record older than the one held; nothing was changed.
class OlderRecord : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void CreateTable(CKXDatabase& database);
// The issue of controlNumber in a table of issues (columns ControlNumber, Version, IssuedAt,
// KeyId) of any database; none when the number or the table is missing.
std::optional<KitIssue> ReadIssue(CKXDatabase& database, const char* table,
                                  const std::string& controlNumber);
// The issue held for the kit's control number; none when never imported (or no table yet).
std::optional<KitIssue> ReadHeld(CKXDatabase& database, const std::string& controlNumber);
// Throws OlderRecord naming the number and both issues when issue is older than the one held.
void RequireNotOlder(CKXDatabase& database, const std::string& controlNumber,
                     const KitIssue& issue);
// Holds issue for the control number in place of any older one.
void Hold(CKXDatabase& database, const std::string& controlNumber, const KitIssue& issue,
          const std::string& kitFile);

}  // namespace kxv::kitrecords
