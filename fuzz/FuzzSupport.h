// What the fuzz entries share: a scratch folder of this process for the files an entry
// writes, and the whole input as a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kxv::fuzz {

// A private folder made on first use (under TMPDIR, else /dev/shm or /tmp), removed at exit.
const std::string& ScratchFolder();
// Replaces the file with exactly these bytes; aborts when it cannot, as the entry could not
// do its work.
void WriteWholeFile(const std::string& path, const std::string& bytes);
inline std::string AsText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace kxv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
