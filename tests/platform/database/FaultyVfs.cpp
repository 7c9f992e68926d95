// The failing file-system layer: each file opened through it is the real file behind a
// method table that counts calls and fails the armed one.
#include "FaultyVfs.h"

#include <sqlcipher/sqlite3.h>

#include <cstring>

namespace kxv::test {
namespace {

// The one counter shared by every open file of every database. The armed call number is therefore
// global across the database, journal and temporary files.
struct State {
    long armed = 0;
    long calls = 0;
    IoFault kind = IoFault::IoError;
    bool fired = false;
};
State g_state;
// The engine's previous default layer. While it is null the layer is not yet installed. Open uses
// it to open the real file.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_faulty;

// The engine allocates szOsFile bytes per file. This header comes first and the real layer's file
// follows right after it in the same block, so base must stay the first member.
struct FaultyFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<FaultyFile*>(file)->real;
}

// Counts one call; returns the error it is to fail with, or SQLITE_OK.
int Count(bool writes, int ioError) {
    // Under DiskFull, reads, syncs and locks are neither counted nor failed. Only writes and
    // truncates move the count.
    if (g_state.kind == IoFault::DiskFull && !writes) {
        return SQLITE_OK;
    }
    ++g_state.calls;
    // The fault fires only on exact equality, so exactly one call fails and later calls pass.
    // Example: ArmIoFault(3, DiskFull) lets two writes through, fails the third with SQLITE_FULL,
    // and passes the fourth.
    if (g_state.armed == 0 || g_state.calls != g_state.armed) {
        return SQLITE_OK;
    }
    g_state.fired = true;
    return g_state.kind == IoFault::DiskFull ? SQLITE_FULL : ioError;
}

// Close, file size, unlock and the shared-memory calls are passed straight through and never
// counted, so they can never fail.
int Close(sqlite3_file* f) {
    return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    const int rc = Count(false, SQLITE_IOERR_READ);
    return rc != SQLITE_OK ? rc : Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    const int rc = Count(true, SQLITE_IOERR_WRITE);
    return rc != SQLITE_OK ? rc : Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    const int rc = Count(true, SQLITE_IOERR_TRUNCATE);
    return rc != SQLITE_OK ? rc : Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    const int rc = Count(false, SQLITE_IOERR_FSYNC);
    return rc != SQLITE_OK ? rc : Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
    const int rc = Count(false, SQLITE_IOERR_LOCK);
    return rc != SQLITE_OK ? rc : Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}

// Memory-mapped reads would pass the counted reads by: the engine falls back to xRead when
// xFetch hands out nothing.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    // With no mapped page handed out, every page is read through Read, where it is counted.
    return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

// Version 3 makes the engine use the Fetch and Unfetch entries as well as the shared-memory ones.
const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* faulty = reinterpret_cast<FaultyFile*>(file);
    // The real file lives just past the FaultyFile header, in the space that the enlarged szOsFile
    // reserves.
    faulty->real = reinterpret_cast<sqlite3_file*>(faulty + 1);
    faulty->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, faulty->real, flags, outFlags);
    // The method table is set only once the real open has produced a file. A failed open leaves
    // pMethods null, and the engine then calls no close on it.
    if (faulty->real->pMethods != nullptr) {
        faulty->base.pMethods = &kMethods;
    }
    return rc;
}

}  // namespace

void InstallFaultyVfs() {
    if (g_real != nullptr) {
        return;
    }
    g_real = sqlite3_vfs_find(nullptr);
    // The copy keeps every other entry of the real layer, such as delete, access and randomness,
    // so only opening is changed.
    std::memcpy(&g_faulty, g_real, sizeof g_faulty);
    g_faulty.zName = "kxv-faulty";
    // Each file needs room for the header plus the real layer's own file.
    g_faulty.szOsFile = static_cast<int>(sizeof(FaultyFile)) + g_real->szOsFile;
    g_faulty.xOpen = Open;
    // The second argument 1 makes this the default layer for every database opened after this
    // call.
    sqlite3_vfs_register(&g_faulty, 1);
}

void ArmIoFault(long k, IoFault kind) {
    // Resets the count and the fired flag as well, so IoCallsSinceArmed and IoFaultFired describe
    // only this arming.
    g_state = State{k, 0, kind, false};
}

long IoCallsSinceArmed() {
    return g_state.calls;
}

bool IoFaultFired() {
    return g_state.fired;
}

}  // namespace kxv::test
