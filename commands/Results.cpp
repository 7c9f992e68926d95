// The stored results of the procedures, local or from the lab server.
#include "commands/Results.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "reports/CExcelValidationRptGenerator.h"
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

// The run as the review queue lists it; nullopt when it is decided or lacks the procedure.
std::optional<QueuedRun> Queued(CKXDatabase& database, const CKXVDataManager::RunResults& run,
                                const std::string& procedure) {
    if (!kxv::accounts::Decision(
             kxv::accounts::ReadSignatures(database, run.input->GetValidationDateTime()))
             .empty()) {
        return std::nullopt;
    }
    QueuedRun queued;
    queued.input = std::make_shared<const CValidationInput>(*run.input);
    queued.passed = CExcelValidationRptGenerator::RunPassed(run.input, run.optics, run.reporter,
                                                            run.classify, run.fluidics);
    VisitRun(run, "", "",
             [&](const StoredResult& result) { queued.procedures.push_back(result.procedure); });
    if (!procedure.empty() && std::find(queued.procedures.begin(), queued.procedures.end(),
                                        procedure) == queued.procedures.end()) {
        return std::nullopt;
    }
    return queued;
}

// Keeps the newest last items back (all of them go out at once when last is 0 or less).
template <typename Item>
class Newest {
public:
    Newest(int last, std::function<void(const Item&)> out) : m_last(last), m_out(std::move(out)) {}
    void Add(Item item) {
        if (m_last <= 0) {
            m_out(item);
            return;
        }
        m_items.push_back(std::move(item));
        if (m_items.size() > static_cast<size_t>(m_last)) {
            m_items.pop_front();
        }
    }
    void Finish() {
        for (const Item& item : m_items) {
            m_out(item);
        }
    }

private:
    int m_last;
    std::function<void(const Item&)> m_out;
    std::deque<Item> m_items;
};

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
    // With last the newest N are kept back until the end; otherwise each goes out as soon as
    // it is read.
    Newest<StoredResult> results(request.history.last, sink.result);
    Newest<QueuedRun> queue(request.history.last, sink.run);
    const Emit emit = [&](StoredResult result) { results.Add(std::move(result)); };
    if (manager && request.unsignedOnly) {
        manager->ForEachRunResults(filter, [&](const CKXVDataManager::RunResults& run) {
            // A run whose decision no longer holds (its record changed after signing) is in
            // the queue again.
            if (std::optional<QueuedRun> queued =
                    Queued(manager->GetDatabase(), run, request.procedure)) {
                queue.Add(std::move(*queued));
            }
        });
    } else if (manager) {
        manager->ForEachRunResults(filter, [&](const CKXVDataManager::RunResults& run) {
            VisitRun(run, request.procedure, "", emit);
        });
    } else {
        ReadLabResults(request, filter, emit);
    }
    results.Finish();
    queue.Finish();
}

}  // namespace kxv::commands
