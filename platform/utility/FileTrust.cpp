// The one check of who could have written a file the program relies on.
#include "platform/utility/FileTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kxv {

FileTrust CheckFileTrust(const std::string& path, mode_t forbidden, bool folder) {
    FileTrust trust;
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link is reported as Link rather than judged by
    // its target.
    if (::lstat(path.c_str(), &info) != 0) {
        trust.problem = FileTrust::Problem::Unreadable;
        trust.error = errno;
        return trust;
    }
    // Keeps the permission, set-id and sticky bits only. A regular file with mode 0100640 gives
    // 0640.
    trust.mode = info.st_mode & 07777;
    trust.owner = info.st_uid;
    // The checks run in this order, and only the first one that fails is reported.
    if (S_ISLNK(info.st_mode)) {
        trust.problem = FileTrust::Problem::Link;
    } else if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
        trust.problem = FileTrust::Problem::NotRegular;
    } else if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        trust.problem = FileTrust::Problem::ForeignOwner;
    } else if ((info.st_mode & forbidden) != 0) {
        trust.problem = FileTrust::Problem::OpenMode;
    }
    return trust;
}

std::string FileTrustProblem(const FileTrust& trust) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", trust.mode);
    switch (trust.problem) {
        case FileTrust::Problem::None:
            return "can be trusted";
        case FileTrust::Problem::Unreadable:
            return std::string("cannot be read: ") + std::strerror(trust.error);
        case FileTrust::Problem::Link:
            return "is a symbolic link";
        case FileTrust::Problem::NotRegular:
            return "is not a regular file or folder";
        case FileTrust::Problem::ForeignOwner:
            return "is owned by uid " + std::to_string(trust.owner) + ", not by you or root";
        case FileTrust::Problem::OpenMode:
            // Write bits for group or others decide the wording. 0664 reads "is writable by group
            // or others (mode 0664)", while 0640 reads "can be read by others (mode 0640)".
            return (trust.mode & 022) != 0
                       ? std::string("is writable by group or others (mode ") + mode + ")"
                       : std::string("can be read by others (mode ") + mode + ")";
    }
    return {};
}

}  // namespace kxv
