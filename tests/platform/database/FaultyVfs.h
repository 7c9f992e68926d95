// A file-system layer for the database engine that fails one chosen call: the k-th read,
// write, sync, truncate or lock of any database, journal or temporary file. Installed as the
// engine's default, it wraps the real one, so every database opened afterwards goes
// through it. Used by the I/O-error sweeps of the database and data manager tests.
#pragma once

namespace kxv::test {

enum class IoFault {
    IoError,   // the k-th read, write, sync, truncate or lock fails with an I/O error
    DiskFull,  // the k-th write or truncate fails with "database or disk is full"
};

// Installs the layer as the default once; later calls do nothing.
void InstallFaultyVfs();
// Counts calls of the kind from now on and fails the k-th one (k = 0: none fails).
void ArmIoFault(long k, IoFault kind = IoFault::IoError);
// The calls of the armed kind counted since the last ArmIoFault.
long IoCallsSinceArmed();
// Whether the armed call was reached (and failed).
bool IoFaultFired();

}  // namespace kxv::test
