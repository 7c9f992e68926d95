// Stored results read back for dialogs, reports and the log viewer: each procedure result is
// judged again by the specification its run names. Runs and results are found by their key,
// the run's date-time, so reading every result of a procedure takes one pass over each table.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/ui/UiHost.h"
#include "platform/utility/Settings.h"
#include "reports/CExcelValidationRptGenerator.h"
#include "specs/CKXSpecificationsHandler.h"
#include "stores/Accounts.h"
#include "stores/AuditTrail.h"
#include "stores/CClassifyResultsTbl.h"
#include "stores/CFluidicsResultsTbl.h"
#include "stores/COpticalResultsTbl.h"
#include "stores/CReporterResultsTbl.h"
#include "stores/CValidationResultsHandler.h"
#include "stores/Signatures.h"

namespace {

// What differs between the four procedures.
struct Optics {
    using Table = COpticalResultsTbl;
    using Record = COpticsresults;
    using Validator = COptValidator;
    using Display = COpticsDisplayResult;
    // Judge treats a null return as a specification set without this procedure's part, and then
    // builds no display result.
    static const COpticsSpecData* Part(const CValidationSpecSet& set) {
        return set.GetOpticsSpecData();
    }
};
// Same shape as Optics: Judge, ReadOne, ReadAll and JudgePage reach the reporter table, record,
// validator and display type only through these names.
struct Reporter {
    using Table = CReporterResultsTbl;
    using Record = CReporterResults;
    using Validator = CRptValidator;
    using Display = CReporterDisplayResult;
    static const CReporterSpecData* Part(const CValidationSpecSet& set) {
        return set.GetReporterSpecData();
    }
};
struct Classify {
    using Table = CClassifyResultsTbl;
    using Record = CClassifyResults;
    using Validator = CClassifyValidator;
    using Display = CClassifyDisplayResult;
    static const CClassifySpecData* Part(const CValidationSpecSet& set) {
        return set.GetClassifySpecData();
    }
};
struct Fluidics {
    using Table = CFluidicsResultsTbl;
    using Record = CFluidicsResults;
    using Validator = CFluidicsValidator;
    using Display = CFluidicsDisplayResult;
    static const CFluidicsSpecData* Part(const CValidationSpecSet& set) {
        return set.GetFluidicsSpecData();
    }
};

// The low and high sets of one specification, owned.
struct SpecPair {
    // Either set may be null; `none` in ReadAll and a name the store does not hold leave both
    // null, and For then hands Judge a null set.
    std::unique_ptr<CValidationSpecSet> low;
    std::unique_ptr<CValidationSpecSet> high;

    // The set a run is judged by: high for a run at the high RP1 target, else low.
    const CValidationSpecSet* For(const CValidationInput& input) const {
        // A run without input info is judged by the low set, as is any run whose previous RP1
        // target was not high.
        const CKXValidationInputInfo* info = input.GetInputInfo();
        return info != nullptr && info->IsPrevRP1TargetHigh() ? high.get() : low.get();
    }
};

// The display result of a record, or null when the run's specification lacks the part (a
// specification the store no longer holds, or a variant it never had).
template <typename P>
std::unique_ptr<typename P::Display> Judge(const CValidationInput& input,
                                           const typename P::Record& record,
                                           const SpecPair& specs) {
    // A null set or a null part both give null, so callers drop the record rather than build a
    // display result with no specification to judge it by.
    const CValidationSpecSet* set = specs.For(input);
    const auto* part = set != nullptr ? P::Part(*set) : nullptr;
    if (part == nullptr) {
        return nullptr;
    }
    // The validator is made from the specification part and the run info stored with the record.
    return std::make_unique<typename P::Display>(input, record,
                                                 typename P::Validator(*part, record.GetRunInfo()));
}

template <typename P>
void ReadOne(CKXDatabase& database, const CValidationInput& input, const SpecPair& specs,
             std::unique_ptr<typename P::Display>& out) {
    // `out` is replaced only when a record exists and could be judged, so a procedure without a
    // result keeps whatever the caller passed in.
    typename P::Record record;
    if (typename P::Table(&database).Find(input.GetValidationDateTime(), record)) {
        if (auto display = Judge<P>(input, record, specs)) {
            out = std::move(display);
        }
    }
}

template <typename P>
void ReadAll(CKXDatabase& database, const CValidationResultsHandler& runs,
             const CKXSpecificationsHandler& store, std::vector<typename P::Display>& out) {
    // Both lists come oldest first, so one walk pairs each result with its run.
    std::vector<std::pair<COleDateTime, typename P::Record>> records;
    // A merge join: for records at t1 and t3 and runs at t1, t2 and t3, the first record meets t1
    // at once and the second skips t2 to meet t3. A record with no run of its date-time is passed
    // over.
    typename P::Table(&database).FindAll(records);
    std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>> inputs;
    runs.GetAllValidationInputs(inputs);

    // Cleared only after both reads, so a throw from either leaves the caller's vector as it was.
    out.clear();
    std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>> stored;
    store.GetListOfSpecData(stored);
    std::map<CString, SpecPair> specs;
    // The raw sets from the store pass into SpecPair, which owns and frees them; both
    // `specs[name]` lookups reach the same entry.
    for (auto& [name, sets] : stored) {
        specs[name].low.reset(sets.first);
        specs[name].high.reset(sets.second);
    }
    // Stands in for a specification the store does not hold: Judge gets null sets and the result
    // is left out of `out`.
    const SpecPair none;
    // Only an upper bound: records that cannot be paired or judged are dropped, so `out` can end
    // up shorter.
    out.reserve(records.size());
    auto input = inputs.begin();
    for (const auto& [dateTime, record] : records) {
        while (input != inputs.end() && input->first < dateTime) {
            ++input;
        }
        if (input == inputs.end() || input->first != dateTime) {
            continue;  // the foreign key keeps this from happening
        }
        const auto found = specs.find(input->second->GetSpecification());
        if (auto display =
                Judge<P>(*input->second, record, found != specs.end() ? found->second : none)) {
            out.push_back(std::move(*display));
        }
    }
}

// The results of one procedure for a page of runs, judged; keyed by the run's date-time.
template <typename P>
std::map<double, typename P::Display> JudgePage(
    CKXDatabase& database,
    const std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& runs,
    const std::map<CString, SpecPair>& specs) {
    // `runs` must not be empty because of front() and back(); ForEachRunResults returns on an
    // empty page before it gets here. The date range can also hold records of runs the filter left
    // out, and the merge below skips those.
    std::vector<std::pair<COleDateTime, typename P::Record>> records;
    typename P::Table(&database).FindBetween(runs.front().first, runs.back().first, records);
    std::map<double, typename P::Display> judged;
    auto run = runs.begin();
    for (const auto& [dateTime, record] : records) {
        while (run != runs.end() && run->first < dateTime) {
            ++run;
        }
        // With every run of the page behind this record, no later record can match either, given
        // the date order the merge relies on.
        if (run == runs.end()) {
            break;
        }
        if (run->first != dateTime) {
            continue;  // a run the filter leaves out
        }
        // ForEachRunResults loads every specification name of a page into `specs` before it calls
        // here, so this skip is taken only for a map filled some other way.
        const auto found = specs.find(run->second->GetSpecification());
        if (found == specs.end()) {
            continue;
        }
        if (auto display = Judge<P>(*run->second, record, found->second)) {
            // Keyed by the raw date value, so At finds a result only for exactly the same
            // date-time.
            judged.emplace(dateTime.m_dt, std::move(*display));
        }
    }
    return judged;
}

// Null when the procedure has no judged result for the run; RunResults passes that on as a missing
// procedure.
template <typename Display>
const Display* At(const std::map<double, Display>& judged, const COleDateTime& dateTime) {
    const auto found = judged.find(dateTime.m_dt);
    return found != judged.end() ? &found->second : nullptr;
}

// Runs per page of a long walk: enough to keep the statements few, small enough to keep the
// memory flat.
constexpr long kRunsPerPage = 500;

}  // namespace

// Keyset paging: each page is asked for the runs after the last date-time visited, starting from a
// null date-time, and the walk ends only when a page comes back empty. `specs` lives across pages,
// so each specification is fetched once per walk.
void CKXVDataManager::ForEachRunResults(const kxv::store::RunFilter& filter,
                                        const std::function<void(const RunResults&)>& visit) const {
    std::map<CString, SpecPair> specs;  // the specifications met so far
    COleDateTime after = COleDateTime::Null();
    for (;;) {
        std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>> runs;
        m_resultsHandler->GetValidationInputsPage(filter, after, kRunsPerPage, runs);
        if (runs.empty()) {
            return;
        }
        for (const auto& [dateTime, input] : runs) {
            const CString& name = input->GetSpecification();
            if (specs.find(name) == specs.end()) {
                CValidationSpecSet* low = nullptr;
                CValidationSpecSet* high = nullptr;
                // The outputs start out null, so a name the store does not hold leaves a pair of
                // nulls and its runs get no judged results.
                m_specsHandler->GetSpecificationData(name, low, high);
                specs[name].low.reset(low);
                specs[name].high.reset(high);
            }
        }
        const auto optics = JudgePage<Optics>(*m_database, runs, specs);
        const auto reporter = JudgePage<Reporter>(*m_database, runs, specs);
        const auto classify = JudgePage<Classify>(*m_database, runs, specs);
        const auto fluidics = JudgePage<Fluidics>(*m_database, runs, specs);
        for (const auto& [dateTime, input] : runs) {
            // Every pointer in RunResults points into this page's runs and result maps, which are
            // destroyed after the iteration, so `visit` must not keep them past its call.
            visit({input.get(), At(optics, dateTime), At(reporter, dateTime),
                   At(classify, dateTime), At(fluidics, dateTime)});
        }
        // Runs are taken only past this date-time, so the next page does not repeat this one.
        after = runs.back().first;
    }
}

COleDateTime CKXVDataManager::StartValidationRun(const CValidationInput& input,
                                                 const COleDateTime& earliest) {
    // The authority check, the user check and taking the key happen in one transaction; Commit is
    // reached only when all of them succeed, and any throw leaves `start` uncommitted.
    CKXTransaction start(*m_database);
    const std::optional<kxv::accounts::Account> account =
        kxv::accounts::RequireAuthority(*m_database, m_actor, kxv::accounts::Authority::Run);
    // An account is checked against the run's user without regard to case, so "jsmith" passes for
    // "JSmith". When RequireAuthority yields no account, the user is not compared.
    if (account && input.GetUserName().CompareNoCase(account->user.c_str()) != 0) {
        throw kxv::accounts::Refused("the run is made for " + input.GetUserName().str() + ", but " +
                                     account->user + " signed in");
    }
    const COleDateTime key = m_resultsHandler->AddValidationResultsAtFreeKey(input, earliest);
    start.Commit();
    return key;
}

bool CKXVDataManager::FindRunKey(const COleDateTime& key, COleDateTime& stored) const {
    return m_resultsHandler->FindRunKey(key, stored);
}

bool CKXVDataManager::FindLatestRun(COleDateTime& stored) const {
    return m_resultsHandler->FindLatestRun(stored);
}

bool CKXVDataManager::AddOpticalResults(const CValidationInput& input,
                                        const COptValidator& validator) {
    // Set inside Change's work; it stays false when the run already has this result. A refusal
    // from Change propagates, and then nothing is returned.
    bool added = false;
    Change(kxv::accounts::Authority::Run,
           [&] { added = m_resultsHandler->AddOpticalResults(input, validator); });
    return added;
}

bool CKXVDataManager::AddReporterResults(const CValidationInput& input,
                                         const CRptValidator& validator) {
    bool added = false;
    Change(kxv::accounts::Authority::Run,
           [&] { added = m_resultsHandler->AddReporterResults(input, validator); });
    return added;
}

bool CKXVDataManager::AddClassifyResults(const CValidationInput& input,
                                         const CClassifyValidator& validator) {
    bool added = false;
    Change(kxv::accounts::Authority::Run,
           [&] { added = m_resultsHandler->AddClassifyResults(input, validator); });
    return added;
}

bool CKXVDataManager::AddFluidicsResults(const CValidationInput& input,
                                         const CFluidicsValidator& validator) {
    bool added = false;
    Change(kxv::accounts::Authority::Run,
           [&] { added = m_resultsHandler->AddFluidicsResults(input, validator); });
    return added;
}

void CKXVDataManager::GetValidationResults(
    const COleDateTime& dateTime, std::unique_ptr<CValidationInput>& input,
    std::unique_ptr<COpticsDisplayResult>& optics,
    std::unique_ptr<CReporterDisplayResult>& reporter,
    std::unique_ptr<CClassifyDisplayResult>& classify,
    std::unique_ptr<CFluidicsDisplayResult>& fluidics) const {
    std::unique_ptr<CValidationInput> run;
    // When no run matches, every output, input included, is left as the caller passed it.
    if (!m_resultsHandler->GetValidationInput(dateTime, true, run)) {
        return;
    }
    input = std::move(run);
    SpecPair specs;
    CValidationSpecSet* low = nullptr;
    CValidationSpecSet* high = nullptr;
    // A specification the store does not hold leaves both sets null, so every ReadOne below leaves
    // its output untouched.
    m_specsHandler->GetSpecificationData(input->GetSpecification(), low, high);
    specs.low.reset(low);
    specs.high.reset(high);
    ReadOne<Optics>(*m_database, *input, specs, optics);
    ReadOne<Reporter>(*m_database, *input, specs, reporter);
    ReadOne<Classify>(*m_database, *input, specs, classify);
    ReadOne<Fluidics>(*m_database, *input, specs, fluidics);
}

void CKXVDataManager::GetOpticalResults(std::vector<COpticsDisplayResult>& results) const {
    ReadAll<Optics>(*m_database, *m_resultsHandler, *m_specsHandler, results);
}

void CKXVDataManager::GetReporterResults(std::vector<CReporterDisplayResult>& results) const {
    ReadAll<Reporter>(*m_database, *m_resultsHandler, *m_specsHandler, results);
}

void CKXVDataManager::GetClassifyResults(std::vector<CClassifyDisplayResult>& results) const {
    ReadAll<Classify>(*m_database, *m_resultsHandler, *m_specsHandler, results);
}

void CKXVDataManager::GetFluidicsResults(std::vector<CFluidicsDisplayResult>& results) const {
    ReadAll<Fluidics>(*m_database, *m_resultsHandler, *m_specsHandler, results);
}

// Exact, case-sensitive comparison: "spec 3.0" or "Spec 3.0 " with a trailing space gives false.
bool CKXVDataManager::IsSensitivityValidMeasurement(const CString& specification) {
    return specification == "Spec 3.0";
}

namespace {

std::string FileSha256(const std::string& path) {
    // Reads the whole file into memory. Testing `in` after the copy catches a file that could not
    // be opened.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        throw _com_error(E_FAIL, "The written report cannot be read back: " + path);
    }
    return kxv::audit::Sha256Hex(bytes.str());
}

// report.create for the files a report left: the workbook and the kept PDF, each with its
// SHA-256. Without its entry no file stays.
void RecordReport(CKXDatabase& database, const COleDateTime& run, const CString& workbook,
                  const CString& pdf) {
    // An empty workbook path is recorded as a null "file"; an empty PDF path leaves the "pdf" keys
    // out.
    const std::string workbookPath = workbook.str();
    const std::string pdfPath = pdf.str();
    try {
        kxv::audit::JsonObject value;
        if (!workbookPath.empty()) {
            value.Text("file", workbookPath).Text("sha256", FileSha256(workbookPath));
        } else {
            value.Null("file");
        }
        if (!pdfPath.empty()) {
            value.Text("pdf", pdfPath).Text("pdf_sha256", FileSha256(pdfPath));
        }
        kxv::audit::Record(database,
                           {"report.create", kxv::audit::RunKey(run), std::nullopt, value.Str()});
    } catch (...) {
        for (const std::string& path : {workbookPath, pdfPath}) {
            if (!path.empty()) {
                std::remove(path.c_str());
            }
        }
        throw;
    }
}

// The sign-off block: each signature with its comment beneath it, and the operator by full
// name and account when the operator is an account.
bool SetSignOff(CKXDatabase& database, const COleDateTime& run, const CValidationInput& input,
                CExcelValidationRptGenerator& generator) {
    std::vector<CString> signatures;
    // Each signature becomes its line, with its comment, when there is one, on a line of its own
    // beneath it.
    for (const kxv::accounts::Signature& signature : kxv::accounts::ReadSignatures(database, run)) {
        signatures.emplace_back(
            (signature.Line() + (signature.comment ? "\nComment: " + *signature.comment : ""))
                .c_str());
    }
    // When the run's user is not an account, the generator's performed-by stays as it was.
    if (const std::optional<kxv::accounts::Account> performer =
            kxv::accounts::FindAccount(database, input.GetUserName().str())) {
        generator.SetPerformedBy((performer->fullName + " (" + performer->user + ")").c_str());
    }
    // A false return here makes GenerateReport stop before anything is written.
    return generator.SetSignatures(signatures);
}

}  // namespace

bool CKXVDataManager::GenerateReport(const COleDateTime& dateTime, bool show, bool print) const {
    return GenerateReport(dateTime, show, print, ReportOutput());
}

bool CKXVDataManager::GenerateReport(const COleDateTime& dateTime, bool show, bool print,
                                     const ReportOutput& output) const {
    std::unique_ptr<CValidationInput> input;
    std::unique_ptr<COpticsDisplayResult> optics;
    std::unique_ptr<CReporterDisplayResult> reporter;
    std::unique_ptr<CClassifyDisplayResult> classify;
    std::unique_ptr<CFluidicsDisplayResult> fluidics;
    GetValidationResults(dateTime, input, optics, reporter, classify, fluidics);
    if (!input) {
        return false;  // no such run
    }
    CExcelValidationRptGenerator generator;
    // Both outputs are optional; empty paths leave the generator to the report folder and to its
    // own printing.
    generator.SetReportPath(output.path, output.replace);
    generator.SetPdfOutput(output.pdfPath, output.sendToPrinter);
    // "The report was saved to ..." is true only once the report is recorded.
    std::vector<CString> notes;
    // Notes are collected rather than shown, so none reaches the user unless RecordReport below
    // succeeds.
    generator.SetNoteSink([&notes](const CString& text) { notes.push_back(text); });
    if (!SetSignOff(*m_database, dateTime, *input, generator)) {
        return false;
    }
    // Runs stored in UTC take the current template, older runs the template of their time.
    const CString templateName = input->IsDateStoredInGMT()
                                     ? CExcelValidationRptGenerator::GetValidation4ExcelFileName()
                                     : CExcelValidationRptGenerator::GetValidation3ExcelFileName();
    if (!generator.GenerateReport(kxv::GetModuleFolder(), templateName, input.get(), reporter.get(),
                                  classify.get(), optics.get(), fluidics.get(), show, print,
                                  false)) {
        return false;
    }
    // Hashes the path the generator actually saved to rather than output.path. If this throws, the
    // files are gone and the collected notes are never shown.
    RecordReport(*m_database, dateTime, generator.GetSavedPath(), output.pdfPath);
    for (const CString& note : notes) {
        kxv::ui::ShowMessage(note, kxv::ui::Buttons::Ok, kxv::ui::Icon::Information);
    }
    return true;
}
