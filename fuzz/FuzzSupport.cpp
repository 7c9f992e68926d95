/*
 * Gives the fuzz entries one scratch folder per process and a whole-file writer. The folder is
 * made by the first ScratchFolder call, which also registers its removal at exit. A failure to
 * make the folder or write a file aborts, so an entry never runs without its files.
 */
#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kxv::fuzz {

namespace {

void RemoveScratch() {
    std::error_code ignored;
    // Errors are ignored so cleanup at exit cannot throw.
    std::filesystem::remove_all(ScratchFolder(), ignored);
}

std::string MakeScratch() {
    const char* base = std::getenv("TMPDIR");
    // Uses TMPDIR when set and non-empty, else /dev/shm when writable, else /tmp.
    std::string folder = base != nullptr && *base != '\0' ? base
                         : access("/dev/shm", W_OK) == 0  ? "/dev/shm"
                                                          : "/tmp";
    folder += "/kxv-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder.
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("kxv fuzz: cannot make a scratch folder");
        std::abort();
    }
    return folder;
}

}  // namespace

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        std::string made = MakeScratch();
        return made;
    }();
    static const bool removedAtExit = std::atexit(RemoveScratch) == 0;
    (void)removedAtExit;
    return folder;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Testing after close also catches a failed final flush.
    if (!file) {
        std::fprintf(stderr, "kxv fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

}  // namespace kxv::fuzz
