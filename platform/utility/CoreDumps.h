// A process that holds secrets (the database key, passwords typed in) writes no core dump: a
// dump would leave them in a file on the disk, readable to whoever reads that folder.
#pragma once

namespace kxv {

// Sets the core file limit to 0, hard and soft, and marks the process not dumpable (which also
// keeps other processes of the same login from reading its memory). Lasts for the process's
// life; programs it starts inherit the limit. Throws std::system_error when the limit cannot be
// set.
void KeepSecretsOutOfCoreDumps();

}  // namespace kxv
