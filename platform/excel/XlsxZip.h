// The zip archive of a spreadsheet file: its entries read whole, and an archive built in memory.
#pragma once

#include <string>
#include <vector>

namespace kxv::xlsx {

struct ZipEntry {
    std::string name;  // without a leading '/'
    std::string data;
};

// The file entries of the archive at path (folder entries carry nothing and are left out);
// throws CExcelException when it cannot be opened or is damaged.
std::vector<ZipEntry> ReadZip(const std::string& path);
// The archive of the entries, in their order; empty when it cannot be built.
std::string ZipBytes(const std::vector<ZipEntry>& entries);

}  // namespace kxv::xlsx
