// The validation database password: a setting, or a random key kept in a private file.
// The key file is written under a temporary name and put in place without replacing, so two
// processes starting at once agree on one key and nobody reads a half-written file.
#include "platform/utility/CKaxonInterface.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/io/DurableFile.h"
#include "platform/types/ComError.h"
#include "platform/utility/FileTrust.h"
#include "platform/utility/Settings.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error = errno) {
    CString text;
    text.Format("Cannot %s the database key file %s: %s", what, path.c_str(), std::strerror(error));
    throw _com_error(E_FAIL, text);
}

CString NewRandomKey() {
    unsigned char bytes[32];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno != EINTR) {
            throw _com_error(E_FAIL, "Cannot make a database key: no random source");
        }
        filled += n > 0 ? static_cast<size_t>(n) : 0;
    }
    CString key;
    for (unsigned char byte : bytes) {
        key.AppendFormat("%02x", byte);
    }
    return key;
}

// A key others could have read or replaced is no secret any more: it is refused, as ssh refuses
// a private key file open to others, and the file is left for its owner to mend.
void RequirePrivate(const std::string& path) {
    const kxv::FileTrust trust = kxv::CheckFileTrust(path, 077);
    if (trust.problem == kxv::FileTrust::Problem::Unreadable) {
        Fail("read", path, trust.error);
    }
    CString text;
    if (trust.problem == kxv::FileTrust::Problem::OpenMode) {
        text.Format(
            "The database key file %s can be read or changed by others (mode %04o), so it is "
            "not used; if the key is still secret, run: chmod 600 %s",
            path.c_str(), trust.mode, path.c_str());
        throw _com_error(E_FAIL, text);
    }
    if (!trust.Trusted()) {
        text.Format("The database key file %s %s, so it is not used", path.c_str(),
                    kxv::FileTrustProblem(trust).c_str());
        throw _com_error(E_FAIL, text);
    }
}

bool ReadKey(const std::string& path, CString& key) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    RequirePrivate(path);
    std::string line;
    std::getline(in, line);
    key = CString(line).Trim();
    return true;
}

void CreateKeyFile(const std::string& path) {
    kxv::MakePrivateFolders(path.substr(0, path.rfind('/')));
    std::optional<kxv::io::DurableFile> file;
    try {
        file.emplace(path, 0600);
    } catch (const std::system_error& error) {
        Fail("create", path, error.code().value());
    }
    try {
        file->Write(std::string(NewRandomKey().GetString()) + "\n");
        // Never replaces: when another process got there first, its key stands.
        file->Place(kxv::io::Placing::KeepExisting);
    } catch (const std::system_error& error) {
        Fail("write", path, error.code().value());
    }
}

}  // namespace

CString CKaxonInterface::GetKXDatabaseKeyFilePath() {
    return kxv::GetConfigHome() + "/kxvalidation/db.key";
}

namespace {

// The setting KXV_DB_PASSWORD when set, or else the key file's key. A missing key file is
// made first when makeMissing; otherwise it is refused, naming the file and the setting.
CString DatabasePassword(bool makeMissing) {
    const CString fromSetting = kxv::GetSetting("KXV_DB_PASSWORD");
    if (!fromSetting.IsEmpty()) {
        return fromSetting;
    }
    const std::string path = CKaxonInterface::GetKXDatabaseKeyFilePath().str();
    CString key;
    if (!ReadKey(path, key)) {
        if (!makeMissing) {
            CString text;
            text.Format(
                "The database key file %s is missing (%s); restore it or set KXV_DB_PASSWORD "
                "to the database's password",
                path.c_str(), std::strerror(errno));
            throw _com_error(E_FAIL, text);
        }
        CreateKeyFile(path);
        if (!ReadKey(path, key)) {
            Fail("read", path);
        }
    }
    if (key.IsEmpty()) {
        errno = EINVAL;
        Fail("use an empty", path);
    }
    return key;
}

}  // namespace

CString CKaxonInterface::GetKXDatabasePassword() {
    return DatabasePassword(false);
}

CString CKaxonInterface::GetPendingKXDatabaseKeyFilePath() {
    return GetKXDatabaseKeyFilePath() + ".new";
}

bool CKaxonInterface::ReadPendingKXDatabaseKey(CString& key) {
    return ReadKey(GetPendingKXDatabaseKeyFilePath().str(), key) && !key.IsEmpty();
}

void CKaxonInterface::CommitPendingKXDatabaseKey() {
    const std::string path = GetKXDatabaseKeyFilePath().str();
    // The rename reaches the disk before anything is done under the new key.
    try {
        kxv::io::Rename(GetPendingKXDatabaseKeyFilePath().str(), path);
    } catch (const std::system_error& error) {
        Fail("replace", path, error.code().value());
    }
}

CString CKaxonInterface::WriteNewKXDatabaseKeyFile(const CString& path) {
    const std::string file = path.str();
    if (access(file.c_str(), F_OK) == 0) {
        errno = EEXIST;
        Fail("replace", file);
    }
    CreateKeyFile(file);
    CString key;
    if (!ReadKey(file, key) || key.IsEmpty()) {
        Fail("read", file);
    }
    return key;
}

CString CKaxonInterface::GetNewKXDatabasePassword() {
    return DatabasePassword(true);
}
