// The stored results of a procedure, or of all four, oldest run first, as the host's log viewer
// lists them: from the validation database, or from every instrument on the lab server.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/HistoryFilter.h"
#include "commands/Session.h"
#include "input/CValidationInput.h"
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"

namespace kxv::commands {

struct ResultsRequest {
    std::string procedure;  // optics, reporter, classify or fluidics; empty: all four
    HistoryFilter history;
    bool unsignedOnly = false;   // the review queue: runs without a decision that holds
    std::string server;          // set: the lab server's records instead of the local ones
    bool namedDatabase = false;  // the caller named the database itself: refused with a server
};

// One stored result of one procedure, judged again, with the run it belongs to.
struct StoredResult {
    std::string procedure;   // optics, fluidics, reporter or classify
    std::string instrument;  // the lab server's instrument (its serial number); empty: local
    std::shared_ptr<const CValidationInput> input;
    // The procedure's result: the one of the four it names.
    std::shared_ptr<const COpticsDisplayResult> optics;
    std::shared_ptr<const CFluidicsDisplayResult> fluidics;
    std::shared_ptr<const CReporterDisplayResult> reporter;
    std::shared_ptr<const CClassifyDisplayResult> classify;
};

// One run of the review queue.
struct QueuedRun {
    std::shared_ptr<const CValidationInput> input;
    bool passed = false;  // its overall verdict, as the report shows it
    // The procedures it has a result of, in the order of a full validation.
    std::vector<std::string> procedures;
};

struct ResultsSink {
    // Called once the request is checked and the database opened, before the first result is
    // read.
    std::function<void()> begin;
    // Each result in turn: by run, oldest first (lab runs of one second by instrument), within
    // a run in the order of a full validation (optics, fluidics, reporter, classify).
    std::function<void(const StoredResult&)> result;
    // With unsignedOnly, each run of the review queue in turn, oldest first, instead of its
    // results.
    std::function<void(const QueuedRun&)> run = nullptr;
};

// Reads the results the request asks for into sink, or with unsignedOnly the runs of the
// review queue: those without an approval or rejection that holds (see kxv::accounts::Sign),
// with a result of the procedure when one is named; history.last counts runs then. The
// filters are checked first (UsageError) before the database is opened, read-only. The local runs
// are read a page at a time and each result goes to the sink as it is read, unless history.last
// keeps the newest N back until the end. With a server, the database is not opened: naming one, or
// asking for unsignedOnly (the signatures are the local database's), is a UsageError; the server's
// failures are those of the server layer.
void ReadResults(const Session& session, const ResultsRequest& request, const ResultsSink& sink);

}  // namespace kxv::commands
