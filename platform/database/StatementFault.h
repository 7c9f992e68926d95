// A fault injected into the database layer, for tests of interrupted changes: the k-th
// statement prepared from the moment the fault is armed fails as an engine error would, or
// kills the process on the spot. The setting KXV_TEST_DB_FAULT ("fail:K" or "kill:K") arms it
// in a whole program at its first statement.
#pragma once

namespace kxv::db {

enum class StatementFault { Fail, Kill };

// Arms the fault for the statement-th statement from now (1 the next one); 0 disarms.
void ArmStatementFault(long statement, StatementFault fault = StatementFault::Fail);
// Statements prepared since the fault was last armed or disarmed.
long StatementsSinceArmed();

}  // namespace kxv::db
