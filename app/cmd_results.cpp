// kxv results: the stored results of one procedure, or of all four, oldest run first, as the
// host's log viewer lists them; filtered by the history options, as a table, JSON or CSV. The
// runs are read and printed a page at a time.
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/Csv.h"
#include "app/HistoryFilter.h"
#include "app/ServerCommands.h"
#include "app/StoredRuns.h"
#include "commands/Names.h"
#include "commands/Results.h"
#include "validators/Criteria.h"

namespace kxv::app {

namespace {

// Filled in by the options of ResultsCommand; --csv and --json exclude each other, so the printer
// sees at most one of them set.
struct ResultsOptions {
    std::string db;
    std::string procedure;  // empty: all four
    HistoryOptions history;
    bool json = false;
    bool csv = false;
    bool unsigned_ = false;  // the review queue: runs without a decision that holds, by run
    std::string server;      // set: the lab server's records instead of the local ones
};

// One stored result, ready to print.
struct Line {
    std::string procedure;
    nlohmann::json json;
    std::string values;
};

// Pairs label i with value i, stopping at the shorter list: labels {"A","B"} and values
// {"1","2","3"} give "A 1, B 2"; either list empty gives "".
std::string Join(const std::vector<std::string>& labels, const std::vector<std::string>& values) {
    std::string text;
    for (size_t i = 0; i < labels.size() && i < values.size(); ++i) {
        text += (i ? ", " : "") + labels[i] + " " + values[i];
    }
    return text;
}

// "label value, ..." over the procedure's criteria, judged by its validator.
template <typename Criterion, typename Validator>
std::string Values(const std::vector<Criterion>& criteria, const Validator& v) {
    // Each criterion carries member pointers: texts is called on the spec set to fill the label,
    // verdict on the validator; value and decimals give the number and its precision for
    // ValueText, so labels and values come out in the criteria's order.
    const auto& spec = v.GetValidationSpecSet();
    std::vector<std::string> labels;
    std::vector<std::string> values;
    for (const Criterion& c : criteria) {
        CString label, range;
        (spec.*c.texts)(label, range);
        labels.push_back(label.str());
        values.push_back(kxv::criteria::ValueText(c.value(v), c.decimals(spec), (v.*c.verdict)()));
    }
    return Join(labels, values);
}

std::string ValuesOf(const COpticsDisplayResult& r) {
    return Values(kxv::criteria::OpticsCriteria(), r.GetValidator());
}

// The figures as stored, in the order and form of the results dialog's list.
std::string ValuesOf(const CReporterDisplayResult& r) {
    // Five labels, in the same order as the five values joined below; the fifth is the sensitivity
    // label when the sensitivity statistic is valid, else the threshold label, while its value
    // always comes from the one combined sensitivity/threshold string.
    const CReporterSpecData& s = r.GetValidationSpecSet();
    std::vector<std::string> labels;
    for (const auto texts :
         {&CReporterSpecData::GetDynamicRangeSpecStrs, &CReporterSpecData::GetLinearitySpecStr,
          &CReporterSpecData::GetSlopeRangeSpecStrs, &CReporterSpecData::GetAccuracySpecStrs,
          r.IsSensitivityStatValid() ? &CReporterSpecData::GetSensitivitySpecStrs
                                     : &CReporterSpecData::GetThersholdSpecStrs}) {
        CString label, range;
        (s.*texts)(label, range);
        labels.push_back(label.str());
    }
    return Join(labels, {r.GetDynamicRangeString().str(), r.GetLinearityString().str(),
                         r.GetSlopeDisplayString().str(), r.GetAccuracyString().str(),
                         r.GetSensitivityThersholdString().str()});
}

std::string ValuesOf(const CClassifyDisplayResult& r) {
    return Values(kxv::criteria::ClassifyCriteria(), r.GetValidator());
}

std::string ValuesOf(const CFluidicsDisplayResult& r) {
    return Values(kxv::criteria::FluidicsCriteria(), r.GetValidator());
}

// 1 is "passed", 0 is "failed", and any other stored state, such as -1, is "no verdict".
const char* PassStateText(long state) {
    return state == 1 ? "passed" : state == 0 ? "failed" : "no verdict";
}

// The CSV columns: the JSON keys of every procedure, flattened, in the JSON's order.
std::vector<std::string> CsvColumns() {
    // 72 columns in all: these 11, then 28 for the seven statistics times four parts, 7 figures, 6
    // within flags, predicted, 15 for the beads and 4 last; a result that lacks a column gets an
    // empty field.
    std::vector<std::string> columns = {
        "key",       "operator",    "control_number", "specification", "target",    "serial_number",
        "procedure", "result_code", "passed",         "result_text",   "pass_state"};
    // Each statistic gives four columns, e.g. "cl1_cv.value", "cl1_cv.within", "cl1_cv.label",
    // "cl1_cv.spec".
    for (const char* value :
         {"dd_median", "cl1_median", "cl1_cv", "cl2_median", "cl2_cv", "rp1_median", "rp1_cv"}) {
        for (const char* part : {"value", "within", "label", "spec"}) {
            columns.push_back(std::string(value) + "." + part);
        }
    }
    for (const char* figure :
         {"valid", "slope", "threshold", "linearity", "dynamic_range", "accuracy", "sensitivity"}) {
        columns.push_back(figure);
    }
    for (const char* figure :
         {"slope", "threshold", "linearity", "dynamic_range", "accuracy", "sensitivity"}) {
        columns.push_back(std::string("within.") + figure);
    }
    columns.push_back("predicted");
    // Beads 0 to 4, three parts each: "beads.0.region" through "beads.4.within".
    for (int bead = 0; bead < 5; ++bead) {
        for (const char* part : {"region", "value", "within"}) {
            columns.push_back("beads." + std::to_string(bead) + "." + part);
        }
    }
    for (const char* column :
         {"dd_efficiency.value", "dd_efficiency.within", "carry_over.value", "carry_over.within"}) {
        columns.push_back(column);
    }
    return columns;
}

// The CSV columns of the review queue, one record per run.
std::vector<std::string> QueueColumns() {
    return {"key",    "operator",      "control_number", "specification",
            "target", "serial_number", "verdict",        "procedures"};
}

// Prints lines as they come, in the chosen form.
class Printer {
public:
    // The CSV header is written at construction, so it comes before any record; the instrument
    // column is put first only when reading from the server, matching the key LineOf adds then.
    explicit Printer(const ResultsOptions& options) : m_options(options) {
        if (m_options.csv) {
            m_columns = m_options.unsigned_ ? QueueColumns() : CsvColumns();
            if (!m_options.server.empty()) {
                m_columns.insert(m_columns.begin(), "instrument");
            }
            WriteCsvRecord(std::cout, m_columns);
        }
    }

    // Text unless --csv or --json; m_count is raised after printing, so PrintData still sees the
    // count of earlier elements when choosing its separator.
    void Print(const Line& line) {
        if (!m_options.csv && !m_options.json) {
            PrintText(line);
        } else {
            PrintData(line.json);
        }
        ++m_count;
    }

    // A run of the review queue: one line, or one JSON object or CSV record.
    void Print(const kxv::commands::QueuedRun& run) {
        // The review queue record: the run's keys plus its verdict and the list of procedures.
        nlohmann::json json = RunJson(*run.input);
        json["verdict"] = run.passed ? "passed" : "failed";
        json["procedures"] = run.procedures;
        if (m_options.csv || m_options.json) {
            // A CSV field holds one value, so the procedure list becomes one space-separated
            // string, e.g. "optics reporter"; JSON keeps the array.
            if (m_options.csv) {
                std::string procedures;
                for (const std::string& procedure : run.procedures) {
                    procedures += (procedures.empty() ? "" : " ") + procedure;
                }
                json["procedures"] = procedures;
            }
            PrintData(json);
        } else {
            std::cout << json["key"].get<std::string>() << "  " << std::left << std::setw(8)
                      << json["verdict"].get<std::string>()
                      << json["control_number"].get<std::string>() << " ("
                      << json["target"].get<std::string>() << ")  "
                      << json["specification"].get<std::string>() << "  serial "
                      << json["serial_number"].get<std::string>() << "  operator "
                      << json["operator"].get<std::string>() << "  ";
            for (size_t i = 0; i < run.procedures.size(); ++i) {
                std::cout << (i ? ", " : "") << run.procedures[i];
            }
            std::cout << "\n";
        }
        ++m_count;
    }

    // CSV has nothing to close; JSON closes the open array, or prints an empty array when no
    // element was written; text prints a message only when nothing was listed.
    void Finish() {
        if (m_options.csv) {
            return;
        }
        if (m_options.json) {
            std::cout << (m_count ? "\n]\n" : "[]\n");
        } else if (m_count == 0) {
            std::cout << (m_options.unsigned_ ? "No runs to review.\n" : "No stored results.\n");
        }
    }

private:
    // One JSON object of the array, or one CSV record of its flattened keys.
    void PrintData(const nlohmann::json& json) {
        // The JSON is flattened into dotted keys, and each header column takes its value or an
        // empty field, so every record has the header's width and keys outside the header are
        // dropped.
        if (m_options.csv) {
            std::map<std::string, std::string> fields;
            FlattenJson(json, "", fields);
            std::vector<std::string> record;
            record.reserve(m_columns.size());
            for (const std::string& column : m_columns) {
                const auto found = fields.find(column);
                record.push_back(found != fields.end() ? found->second : "");
            }
            WriteCsvRecord(std::cout, record);
        } else if (m_options.json) {
            // The array's elements one at a time, indented as the whole array would be.
            const std::string element = JsonText(json);
            // The first element opens the array and later ones are preceded by a comma; two spaces
            // after every newline inside the element indent its nested lines one level deeper, as
            // they would be inside the whole array.
            std::cout << (m_count ? ",\n  " : "[\n  ");
            for (char c : element) {
                std::cout << c;
                if (c == '\n') {
                    std::cout << "  ";
                }
            }
        }
    }

    void PrintText(const Line& line) {
        const nlohmann::json& j = line.json;
        // Present only on results read from the lab server, where LineOf adds it.
        if (j.contains("instrument")) {
            std::cout << j["instrument"].get<std::string>() << "  ";
        }
        // std::left with setw(9) pads the procedure name to nine characters so the control numbers
        // line up.
        std::cout << j["key"].get<std::string>() << "  " << std::left << std::setw(9)
                  << line.procedure << j["control_number"].get<std::string>() << " ("
                  << j["target"].get<std::string>() << ")  "
                  << j["specification"].get<std::string>() << "  serial "
                  << j["serial_number"].get<std::string>() << "  operator "
                  << j["operator"].get<std::string>() << "  " << j["result_text"].get<std::string>()
                  << " [" << PassStateText(j["pass_state"].get<long>()) << "]\n"
                  << "    " << line.values << "\n";
    }

    const ResultsOptions& m_options;
    std::vector<std::string> m_columns;
    size_t m_count = 0;
};

// The result as the printer takes it: the run's keys and the procedure's, and its values.
template <typename Display>
Line LineOf(const kxv::commands::StoredResult& stored, const Display& result) {
    // The run's keys come first; update then overwrites any key the stored result shares with
    // them, and the instrument is added only when the result came from the server.
    nlohmann::json json = RunJson(*stored.input);
    json["procedure"] = stored.procedure;
    json.update(StoredJson(result));
    if (!stored.instrument.empty()) {
        json["instrument"] = stored.instrument;
    }
    return {stored.procedure, std::move(json), ValuesOf(result)};
}

// The first display result present is used, checked in the order optics, fluidics, reporter; a
// result with none of these is taken as classify.
Line LineOf(const kxv::commands::StoredResult& stored) {
    if (stored.optics) {
        return LineOf(stored, *stored.optics);
    }
    if (stored.fluidics) {
        return LineOf(stored, *stored.fluidics);
    }
    if (stored.reporter) {
        return LineOf(stored, *stored.reporter);
    }
    return LineOf(stored, *stored.classify);
}

int RunResults(const ResultsOptions& options) {
    kxv::commands::ResultsRequest request;
    request.procedure = options.procedure;
    request.history = options.history;
    request.unsignedOnly = options.unsigned_;
    request.server = options.server;
    // True when --db named a database rather than the default.
    request.namedDatabase = !options.db.empty();
    // Made by the sink's first callback, so the CSV header is written only once ReadResults starts
    // delivering; Finish below dereferences it, so a successful ReadResults has to have called
    // that callback.
    std::optional<Printer> printer;
    const kxv::commands::ResultsSink sink = {
        [&] { printer.emplace(options); },
        [&](const kxv::commands::StoredResult& result) { printer->Print(LineOf(result)); },
        [&](const kxv::commands::QueuedRun& run) { printer->Print(run); },
    };
    // Any exit code other than kExitSuccess is returned as is, without Finish, so a failed read
    // prints no closing bracket or empty message.
    const int code = WithServerErrors([&] {
        kxv::commands::ReadResults(MakeSession(options.db), request, sink);
        return kExitSuccess;
    });
    if (code != kExitSuccess) {
        return code;
    }
    printer->Finish();
    // Flushing before checking the stream turns a failed write into an exception instead of a
    // success exit.
    std::cout.flush();
    if (!std::cout) {
        throw std::runtime_error("the results could not be written to standard output");
    }
    return kExitSuccess;
}

}  // namespace

Command ResultsCommand() {
    return {
        "results",
        "List the stored results, oldest first, filtered by procedure, date, control number, "
        "instrument, operator or specification",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<ResultsOptions>();
            // Any other procedure name is rejected by CLI11 while parsing; leaving it out keeps
            // the procedure empty, meaning all four.
            sub.add_option("--procedure", options->procedure,
                           "optics, reporter, classify or fluidics")
                ->check(CLI::IsMember({"optics", "reporter", "classify", "fluidics"}));
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            AddHistoryOptions(sub, options->history);
            sub.add_flag("--unsigned", options->unsigned_,
                         "The review queue: the runs neither approved nor rejected, one line "
                         "per run with its verdict");
            auto* json = sub.add_flag("--json", options->json, "Print JSON");
            // With excludes, giving both --csv and --json is a parse error.
            sub.add_flag("--csv", options->csv, "Print CSV (RFC 4180), one record per result")
                ->excludes(json);
            sub.add_option("--server", options->server,
                           "Read every instrument's results on the lab server instead (libpq "
                           "connection string or URI without a password); --serial A,B picks "
                           "instruments");
            return [options] { return RunResults(*options); };
        },
    };
}

}  // namespace kxv::app
