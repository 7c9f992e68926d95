// Files written whole: a new file is built under a unique temporary name beside its target and
// moved into place only once it is on the disk, so that a crash or a power cut at any moment
// leaves the target as it was or whole. The temporary is made anew (O_EXCL) and never through a
// symbolic link (O_NOFOLLOW), so a name planted in a shared folder cannot redirect the write;
// moving into place replaces a link at the target, never the file it points to.
//
// Failures throw std::system_error: what() reads "<what failed>: <path>: <reason>", code() is
// the errno.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kxv::io {

enum class Placing {
    Replace,       // renamed over whatever is at the target
    KeepExisting,  // put in place only where no name is (a link to nothing counts as one)
};

// The mode asked goes less the process's umask, as open(2) gives it, or exactly as asked.
enum class Umask { Applies, Ignored };

class DurableFile {
public:
    // Makes the temporary, named "TARGET.TAG-PID-XXXXXX", first removing those of target and
    // tag that processes no longer running left behind.
    explicit DurableFile(std::string target, mode_t mode = 0666, const char* tag = "new",
                         Umask given = Umask::Applies);
    // Removes the temporary unless it was placed.
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // For a writer of its own (a database engine), which must write into this very file.
    const std::string& Temporary() const { return m_temporary; }
    void Write(std::string_view bytes);
    // Flushes the file made here to the disk (a writer that replaces it under its name flushes
    // its own), moves it to the target and flushes the folder. False, and the temporary gone,
    // when KeepExisting finds a name at the target. A failure leaves no temporary; when the
    // folder's flush fails after the move, KeepExisting frees the name again and Replace leaves
    // the file there.
    bool Place(Placing how);

private:
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_placed = false;
};

// The whole of bytes at target, as above; false when KeepExisting finds a name there.
bool WriteFile(const std::string& target, std::string_view bytes, Placing how, mode_t mode = 0666,
               const char* tag = "new", Umask given = Umask::Applies);

// Renames from over to and flushes the folder, so that the rename outlasts a crash.
void Rename(const std::string& from, const std::string& to);

// Removes the temporaries of target and tag whose process no longer runs, with the files a
// writer of its own made beside them (every name "TARGET.TAG-PID...").
void RemoveAbandonedTemporaries(const std::string& target, const char* tag);

// For tests of failing disks: the write-th write from now fails as a full disk would (0: none
// fails). Files are written in pieces of 16 KiB, a write each.
void ArmWriteFault(long write);
long WritesSinceArmed();

}  // namespace kxv::io
