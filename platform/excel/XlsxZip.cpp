// Zip archives through libzip.
#include "platform/excel/XlsxZip.h"

#include <zip.h>

#include <memory>

#include "platform/excel/CException.h"

namespace kxv::xlsx {

// Opens the archive read-only and walks its entries by index, in archive order, reading each file
// entry whole into memory. Entries with an empty name or a name ending in '/' are skipped. Every
// failure, including a single damaged entry, throws through Fail, so a caller gets either all file
// entries or none.
std::vector<ZipEntry> ReadZip(const std::string& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        zip_error_t error;
        // A failed zip_open gives only an integer code because no archive exists yet. A temporary
        // zip_error_t turns that code into text, and it is released before Fail throws.
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        Fail("The spreadsheet file " + path + " cannot be opened: " + reason);
    }
    // Discards the archive on every exit, including the throws below. Discarding without writing
    // is all a read-only archive needs.
    const std::unique_ptr<zip_t, void (*)(zip_t*)> guard(archive, zip_discard);
    std::vector<ZipEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // An entry whose stat fails or carries no name counts as damage to the whole archive, not
        // as an entry to skip.
        if (zip_stat_index(archive, i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
            Fail("The spreadsheet file " + path + " is damaged.");
        }
        ZipEntry entry;
        entry.name = stat.name;
        if (entry.name.empty() || entry.name.back() == '/') {
            continue;  // folder entries carry nothing
        }
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        if (file == nullptr) {
            Fail("The spreadsheet file " + path + " is damaged: " + zip_strerror(archive));
        }
        char buffer[65536];
        zip_int64_t got = 0;
        // The loop ends at 0 (end of data) or below 0 (read error), and got keeps that last value
        // for the check after the close. For example, a 100 KiB entry reads as 65536 bytes, then
        // 36864, then 0.
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
            entry.data.append(buffer, static_cast<size_t>(got));
        }
        // The file is closed before the error check so that the throw from Fail does not leave the
        // handle open.
        zip_fclose(file);
        if (got < 0) {
            Fail("The spreadsheet file " + path + " is damaged: " + entry.name);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Builds the archive in an in-memory buffer source, adds each entry under its name, writes
// everything with zip_close, then reads the finished bytes back out of the source. Every failure
// returns an empty string instead of throwing.
std::string ZipBytes(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (memory == nullptr) {
        return {};
    }
    // zip_close releases the source the archive was opened on. This extra reference keeps the
    // buffer readable after the close, so every exit path must free memory once more.
    zip_source_keep(memory);  // read back after zip_close
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_source_free(memory);
        return {};
    }
    for (const auto& [name, data] : entries) {
        // With 0 as the last argument libzip does not take over the buffer. It reads each entry's
        // data in place during zip_close, so the strings in entries must stay unchanged until
        // then.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (source == nullptr ||
            zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            zip_source_free(memory);
            return {};
        }
    }
    std::string bytes;
    zip_stat_t stat;
    // A failed zip_close leaves the archive open, and it is then discarded. In that case bytes
    // stays empty.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
    } else if (zip_source_open(memory) == 0) {
        if (zip_source_stat(memory, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
            bytes.resize(stat.size);
            // A short read clears the buffer, so a partial archive is never returned.
            if (zip_source_read(memory, bytes.data(), stat.size) !=
                static_cast<zip_int64_t>(stat.size)) {
                bytes.clear();
            }
        }
        zip_source_close(memory);
    }
    zip_source_free(memory);
    return bytes;
}

}  // namespace kxv::xlsx
