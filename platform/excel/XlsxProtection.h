// The password protection of workbooks and worksheets in the hashed form of the file format.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace kxv::xlsx {

// Writes the hash of password into a protection element: SHA-512, a random salt and the spin
// count. prefix names the attributes: "workbook" gives workbookHashValue, "" hashValue.
void WriteHash(pugi::xml_node element, const std::string& prefix, const std::string& password);
// Whether the password opens the protection element; an element without a hash opens to any.
// legacyName is the attribute of the 16-bit hash of older files.
bool PasswordMatches(pugi::xml_node element, const std::string& prefix, const char* legacyName,
                     const std::string& password);

}  // namespace kxv::xlsx
