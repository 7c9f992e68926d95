// The sync: pushes to the lab server every record of one instrument's validation database
// that the server does not hold yet. The validation database is only read.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "server/LabServer.h"

namespace kxv::server {

// The local audit chain is broken, or does not continue the chain the server holds for this
// instrument (a fork or a gap): nothing was pushed.
class ChainRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SyncOptions {
    std::string databasePath;  // an existing validation database, read only
    std::string serialNumber;  // empty: the serial number of the newest run
    size_t batchRuns = 500;    // runs per transaction
    // Called after each committed batch: runs pushed so far, of how many.
    std::function<void(size_t done, size_t total)> progress;
};

struct SyncCounts {
    std::string serialNumber;
    std::map<std::string, size_t> added;  // rows added, by lab table
    size_t runs() const;                  // ValidationResults rows
    size_t results() const;               // rows of the four procedures' tables
    // added["AuditEntries"]: audit entries; added["Signatures"]: signatures.
    size_t total() const;
};

// Pushes what the server lacks, in batches of whole runs, each in one transaction: a sync
// stopped at any moment leaves only whole batches on the server, and the next one goes on
// from there. Throws ServerUsageError for no serial number, ServerError when the server
// fails or refuses, ChainRefused as above.
SyncCounts Sync(LabServer& server, const SyncOptions& options);

}  // namespace kxv::server
