// Files written whole with POSIX calls: open with O_EXCL|O_NOFOLLOW, write, fsync, rename or
// renameat2(RENAME_NOREPLACE), fsync of the folder.
#include "platform/io/DurableFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace kxv::io {

namespace {

// The number, counted from the last ArmWriteFault, of the write that fails on purpose. It is
// shared by every DurableFile in the process and has no lock.
long g_writeFaultAt = 0;  // 0: none
// Counts each write attempt, one per piece, since arming, including the attempt that is made to
// fail.
long g_writesSinceArmed = 0;

[[noreturn]] void Fail(int error, const std::string& what, const std::string& path) {
    throw std::system_error(error, std::generic_category(), what + ": " + path);
}

// For example, "a/b.xlsx" gives "a", "/b.xlsx" gives "/", and "b.xlsx" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six characters, each from one random byte taken modulo 62. The sizeof minus 1 drops the
// terminating NUL. For example, byte 200 gives 200 % 62 = 14, which is 'o'.
std::string RandomLetters() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        Fail(errno, "No random name for a new file", "getrandom");
    }
    std::string letters;
    for (const unsigned char byte : bytes) {
        letters += kLetters[byte % (sizeof kLetters - 1)];
    }
    return letters;
}

// Flushing the folder makes a new or renamed entry in it last through a crash; flushing the file
// alone does not do that.
void SyncFolderOf(const std::string& path) {
    const std::string folder = FolderOf(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        Fail(error, "The file could not be written to disk", folder);
    }
    ::close(fd);
}

// Moves from to to unless a name is there; false then. Never replaces.
bool MoveIfFree(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE the kernel checks and moves in one step, failing with EEXIST when the
    // name is taken.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a hard link never replaces either.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    // errno here comes from renameat2, or from link when the fallback ran and failed.
    if (errno == EEXIST) {
        return false;
    }
    Fail(errno, "The file could not be moved into place", to);
}

}  // namespace

// The PID in the temporary name lets RemoveAbandonedTemporaries tell a live writer's file from an
// abandoned one.
DurableFile::DurableFile(std::string target, mode_t mode, const char* tag, Umask given)
    : m_target(std::move(target)) {
    RemoveAbandonedTemporaries(m_target, tag);
    const std::string stem = m_target + "." + tag + "-" + std::to_string(::getpid()) + "-";
    // attempt runs from 0 to 100, so up to 101 names are tried. Only EEXIST leads to another name;
    // the 101st collision, or any other error, throws.
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temporary = stem + RandomLetters();
        m_fd =
            ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_fd < 0 && (errno != EEXIST || attempt == 100)) {
            Fail(errno, "The new file could not be made", m_temporary);
        }
    }
    // fchmod sets the exact mode, which open reduced by the umask. A constructor that throws gets
    // no destructor call, so the temporary is closed and removed here.
    if (given == Umask::Ignored && ::fchmod(m_fd, mode) != 0) {
        const int error = errno;
        ::close(m_fd);
        ::unlink(m_temporary.c_str());
        Fail(error, "The new file could not be made", m_temporary);
    }
}

// After Place, m_fd is already -1. m_placed stops the unlink once the temporary name has become
// the target.
DurableFile::~DurableFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_placed) {
        ::unlink(m_temporary.c_str());
    }
}

// Writes in pieces of 16 KiB, one counted write each, so 40 KiB takes three writes (16, 16 and 8
// KiB). A partial write moves on by what was written, and EINTR retries the same piece.
void DurableFile::Write(std::string_view bytes) {
    constexpr size_t kPiece = 16 * 1024;
    for (size_t done = 0; done < bytes.size();) {
        const size_t size = std::min(kPiece, bytes.size() - done);
        // The fault check comes before the real write, so the armed write never reaches the file
        // and reports ENOSPC instead.
        const ssize_t written = ++g_writesSinceArmed == g_writeFaultAt
                                    ? (errno = ENOSPC, -1)
                                    : ::write(m_fd, bytes.data() + done, size);
        if (written < 0 && errno != EINTR) {
            Fail(errno, "The file could not be written", m_temporary);
        }
        done += written > 0 ? static_cast<size_t>(written) : 0;
    }
}

// m_fd is cleared first so that the destructor never closes the descriptor a second time, whatever
// happens next. Any failure before the move removes the temporary and rethrows.
bool DurableFile::Place(Placing how) {
    const int fd = m_fd;
    m_fd = -1;
    try {
        const bool synced = ::fsync(fd) == 0;
        // Saved at once because the close below may overwrite errno. If fsync failed, its error is
        // the one reported.
        const int error = errno;
        if (::close(fd) != 0 || !synced) {
            Fail(synced ? errno : error, "The file could not be written to disk", m_temporary);
        }
        if (how == Placing::Replace) {
            if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
                Fail(errno, "The file could not be moved into place", m_target);
            }
        } else if (!MoveIfFree(m_temporary, m_target)) {
            ::unlink(m_temporary.c_str());
            // The name was taken, so nothing was placed and the temporary is already gone.
            return false;
        }
    } catch (...) {
        ::unlink(m_temporary.c_str());
        throw;
    }
    // Set only after the move succeeds, so that the destructor does not unlink the target's new
    // name under its old temporary name.
    m_placed = true;
    try {
        SyncFolderOf(m_target);
    } catch (...) {
        // With KeepExisting the target was created here, so unlinking it restores the free name.
        // With Replace the old file is already gone, so the new one is left in place.
        if (how == Placing::KeepExisting) {
            ::unlink(m_target.c_str());  // the name was free: free it again
        }
        throw;
    }
    return true;
}

// If Write throws, the destructor of file removes the temporary.
bool WriteFile(const std::string& target, std::string_view bytes, Placing how, mode_t mode,
               const char* tag, Umask given) {
    DurableFile file(target, mode, tag, given);
    file.Write(bytes);
    return file.Place(how);
}

void Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        Fail(errno, "The file could not be moved into place", to);
    }
    SyncFolderOf(to);
}

// Removes every name in the target's folder that starts with "TARGET.TAG-" and whose number after
// that prefix is not a running process. atol reads the leading digits: "data.xlsx.new-4321-Ab3xQz"
// gives 4321. kill with signal 0 sends nothing. Only ESRCH removes the file, so EPERM (a process
// of another user) keeps it, as does a name whose number reads as 0. A folder that cannot be
// opened is skipped silently.
void RemoveAbandonedTemporaries(const std::string& target, const char* tag) {
    const std::string folder = FolderOf(target);
    const std::string prefix = NameOf(target) + "." + tag + "-";
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const long pid = std::atol(name.c_str() + prefix.size());
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            ::unlink((folder + "/" + name).c_str());
        }
    }
}

// Resets the counter, so the count starts at the next write.
void ArmWriteFault(long write) {
    g_writeFaultAt = write;
    g_writesSinceArmed = 0;
}

long WritesSinceArmed() {
    return g_writesSinceArmed;
}

}  // namespace kxv::io
