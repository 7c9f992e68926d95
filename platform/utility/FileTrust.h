// Whether a file that gives trust or keeps a secret (a key file, the trusted kit keys and their
// folder) can be relied on: nobody but its owner, this user or root, can have put it there.
#pragma once

#include <sys/types.h>

#include <string>

namespace kxv {

struct FileTrust {
    enum class Problem { None, Unreadable, Link, NotRegular, ForeignOwner, OpenMode };
    Problem problem = Problem::None;
    int error = 0;            // errno, for Unreadable
    unsigned mode = 0;        // the permission bits found
    unsigned long owner = 0;  // the owner found
    bool Trusted() const { return problem == Problem::None; }
};

// Looks at path itself (a symbolic link is never followed): a regular file, or a folder when
// folder is set, owned by this user or root, with none of the permission bits forbidden.
FileTrust CheckFileTrust(const std::string& path, mode_t forbidden, bool folder = false);

// Why the file is not trusted, as the end of a sentence: "is a symbolic link", "is owned by
// uid 1234, not by you or root", "is writable by group or others (mode 0664)" ...
std::string FileTrustProblem(const FileTrust& trust);

}  // namespace kxv
