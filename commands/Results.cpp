// The stored results of the procedures, local or from the lab server.
#include "commands/Results.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "server/LabRead.h"
#include "stores/Signatures.h"

namespace kxv::commands {

namespace {

using Emit = std::function<void(StoredResult)>;

// The results of one run that the request wants, in the order of a full validation.
void VisitRun(const CKXVDataManager::RunResults& run, const std::string& procedure,
              const std::string& instrument, const Emit& emit) {
    const auto wanted = [&](const char* name) { return procedure.empty() || procedure == name; };
    const auto input = std::make_shared<const CValidationInput>(*run.input);
    const auto result = [&](const char* name) {
        StoredResult stored;
        stored.procedure = name;
        stored.instrument = instrument;
        stored.input = input;
        return stored;
    };
    if (run.optics && wanted("optics")) {
        StoredResult stored = result("optics");
        stored.optics = std::make_shared<const COpticsDisplayResult>(*run.optics);
        emit(std::move(stored));
    }
    if (run.fluidics && wanted("fluidics")) {
        StoredResult stored = result("fluidics");
        stored.fluidics = std::make_shared<const CFluidicsDisplayResult>(*run.fluidics);
        emit(std::move(stored));
    }
    if (run.reporter && wanted("reporter")) {
        StoredResult stored = result("reporter");
        stored.reporter = std::make_shared<const CReporterDisplayResult>(*run.reporter);
        emit(std::move(stored));
    }
    if (run.classify && wanted("classify")) {
        StoredResult stored = result("classify");
        stored.classify = std::make_shared<const CClassifyDisplayResult>(*run.classify);
        emit(std::move(stored));
    }
}

// The lab: every instrument's results, then all of them by time, instruments in order within a
// second (a stable sort keeps each run's procedures in order).
void ReadLabResults(const ResultsRequest& request, const kxv::store::RunFilter& filter,
                    const Emit& emit) {
    struct LabResult {
        double time;
        StoredResult result;
    };
    std::vector<LabResult> lab;
    kxv::store::RunFilter labFilter = filter;
    labFilter.serialNumber.clear();  // the serial filter picks the instrument
    server::LabServer server(server::ServerConnectionString(request.server));
    server::ForEachInstrument(
        server, LabInstrumentsOf(request.history), labFilter,
        [&](const std::string& serial, const CKXVDataManager& records) {
            records.ForEachRunResults(labFilter, [&](const CKXVDataManager::RunResults& run) {
                VisitRun(run, request.procedure, serial, [&](StoredResult result) {
                    lab.push_back({run.input->GetValidationDateTime().m_dt, std::move(result)});
                });
            });
        });
    std::stable_sort(lab.begin(), lab.end(), [](const LabResult& a, const LabResult& b) {
        return a.time != b.time ? a.time < b.time : a.result.instrument < b.result.instrument;
    });
    for (LabResult& result : lab) {
        emit(std::move(result.result));
    }
}

}  // namespace

void ReadResults(const Session& session, const ResultsRequest& request, const ResultsSink& sink) {
    const kxv::store::RunFilter filter = RunFilterOf(request.history);
    std::unique_ptr<CKXVDataManager> manager;
    if (request.server.empty()) {
        manager = ReadValidationDatabase(session);
    } else if (request.namedDatabase) {
        throw UsageError("--db and --server exclude each other");
    } else if (request.unsignedOnly) {
        throw UsageError("--unsigned reads the signatures of the local database only");
    }
    if (sink.begin) {
        sink.begin();
    }
    // With last the newest N are kept back until the end; otherwise each result goes out as
    // soon as it is read.
    std::deque<StoredResult> newest;
    const Emit emit = [&](StoredResult result) {
        if (request.history.last <= 0) {
            sink.result(result);
            return;
        }
        newest.push_back(std::move(result));
        if (newest.size() > static_cast<size_t>(request.history.last)) {
            newest.pop_front();
        }
    };
    if (manager) {
        manager->ForEachRunResults(filter, [&](const CKXVDataManager::RunResults& run) {
            // The review queue: a run whose approval no longer holds (its record changed after
            // signing) is in it again.
            if (request.unsignedOnly &&
                kxv::accounts::IsApproved(kxv::accounts::ReadSignatures(
                    manager->GetDatabase(), run.input->GetValidationDateTime()))) {
                return;
            }
            VisitRun(run, request.procedure, "", emit);
        });
    } else {
        ReadLabResults(request, filter, emit);
    }
    for (const StoredResult& result : newest) {
        sink.result(result);
    }
}

}  // namespace kxv::commands
