// Saving a workbook: its parts zipped in memory and written whole.
#include <cstring>
#include <system_error>

#include "platform/excel/XlsxModel.h"
#include "platform/excel/XlsxZip.h"
#include "platform/io/DurableFile.h"

namespace kxv::xlsx {

void XlsxPackage::Save(const std::string& path, bool replace) {
    m->PrepareForWorkbook();
    std::vector<ZipEntry> entries;
    entries.reserve(m->parts.size());
    for (const Part& part : m->parts) {
        entries.push_back({part.name, part.dirty ? Serialize(*part.xml) : part.data});
    }
    const std::string bytes = ZipBytes(entries);
    if (bytes.empty()) {
        Fail("The workbook cannot be saved to " + path + ".");
    }
    bool placed = false;
    try {
        // Workbooks hold results: the owner's alone (less where the umask takes more).
        placed =
            io::WriteFile(path, bytes, replace ? io::Placing::Replace : io::Placing::KeepExisting,
                          0600, "saving");
    } catch (const std::system_error& error) {
        Fail("The workbook cannot be saved to " + path + ": " + error.code().message());
    }
    if (!placed) {
        Fail("The workbook cannot be saved to " + path + ": " + std::strerror(EEXIST));
    }
}

}  // namespace kxv::xlsx
