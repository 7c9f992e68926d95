// kxv results: every stored result of one procedure, or of all four, oldest run first, as the
// host's log viewer lists them.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/Command.h"
#include "app/Names.h"
#include "app/ServerCommands.h"
#include "app/StoredRuns.h"
#include "app/ValidationDatabase.h"
#include "server/LabRead.h"

namespace kxv::app {

namespace {

struct ResultsOptions {
    std::string db;
    std::string procedure;  // empty: all four
    bool json = false;
    std::string server;                // set: the lab server's records instead of the local
    std::vector<std::string> serials;  // of the lab server: these instruments (default all)
};

// One stored result, ready to print.
struct Line {
    COleDateTime dateTime;
    std::string instrument;  // lab reads only
    int order;               // a full validation's order: optics, fluidics, reporter, classify
    std::string procedure;
    nlohmann::json json;
    std::string values;
};

std::string Number(const char* format, double value) {
    if (value == -1.0) {
        return "NA";
    }
    CString text;
    text.Format(format, value);
    return text.str();
}

template <typename Part, typename... Getters>
std::vector<std::string> Labels(const Part& part, Getters... getters) {
    std::vector<std::string> labels;
    for (auto getter : {getters...}) {
        CString label, spec;
        (part.*getter)(label, spec);
        labels.push_back(label.str());
    }
    return labels;
}

std::string Join(const std::vector<std::string>& labels, const std::vector<std::string>& values) {
    std::string text;
    for (size_t i = 0; i < labels.size() && i < values.size(); ++i) {
        text += (i ? ", " : "") + labels[i] + " " + values[i];
    }
    return text;
}

std::string ValuesOf(const COpticsDisplayResult& r) {
    const COpticsSpecData& s = r.GetValidationSpecSet();
    return Join(
        Labels(s, &COpticsSpecData::GetDDMedianSpecStr, &COpticsSpecData::GetCL1MedianSpecStr,
               &COpticsSpecData::GetCL1PrecentCVSpecStr, &COpticsSpecData::GetCL2MedianSpecStr,
               &COpticsSpecData::GetCL2PrecentCVSpecStr, &COpticsSpecData::GetRP1MedianSpecStr,
               &COpticsSpecData::GetRP1PrecentCVSpecStr),
        {Number("%.0f", r.GetDDMedian()), Number("%.0f", r.GetCL1Median()),
         Number("%.2f", r.GetCL1CVPercentage()), Number("%.0f", r.GetCL2Median()),
         Number("%.2f", r.GetCL2CVPercentage()), Number("%.0f", r.GetRPMedian()),
         Number("%.2f", r.GetRP1CVPercentage())});
}

std::string ValuesOf(const CReporterDisplayResult& r) {
    const CReporterSpecData& s = r.GetValidationSpecSet();
    const auto last = r.IsSensitivityStatValid() ? &CReporterSpecData::GetSensitivitySpecStrs
                                                 : &CReporterSpecData::GetThersholdSpecStrs;
    return Join(
        Labels(s, &CReporterSpecData::GetDynamicRangeSpecStrs,
               &CReporterSpecData::GetLinearitySpecStr, &CReporterSpecData::GetSlopeRangeSpecStrs,
               &CReporterSpecData::GetAccuracySpecStrs, last),
        {r.GetDynamicRangeString().str(), r.GetLinearityString().str(),
         r.GetSlopeDisplayString().str(), r.GetAccuracyString().str(),
         r.GetSensitivityThersholdString().str()});
}

std::string ValuesOf(const CClassifyDisplayResult& r) {
    const CClassifySpecData& s = r.GetValidationSpecSet();
    return Join(
        Labels(s, &CClassifySpecData::GetBeadASpecStr, &CClassifySpecData::GetBeadBSpecStr,
               &CClassifySpecData::GetBeadCSpecStr, &CClassifySpecData::GetBeadDSpecStr,
               &CClassifySpecData::GetBeadESpecStr, &CClassifySpecData::GetDDEfficiencySpecStr),
        {Number("%.1f", r.GetClassifyBeadAEfficiencyValue()),
         Number("%.1f", r.GetClassifyBeadBEfficiencyValue()),
         Number("%.1f", r.GetClassifyBeadCEfficiencyValue()),
         Number("%.1f", r.GetClassifyBeadDEfficiencyValue()),
         Number("%.1f", r.GetClassifyBeadEEfficiencyValue()),
         Number("%.1f", r.GetDDEfficiencyVal())});
}

std::string ValuesOf(const CFluidicsDisplayResult& r) {
    return Join(Labels(r.GetValidationSpec(), &CFluidicsSpecData::GetCarryOverSpecString),
                {Number("%.2f", r.GetCarryOverPercent())});
}

template <typename Display>
void Collect(const std::vector<Display>& results, int order, const char* procedure,
             const std::string& instrument, std::vector<Line>& lines) {
    for (const Display& result : results) {
        nlohmann::json json = RunJson(*result.GetInputInfo());
        json["procedure"] = procedure;
        json.update(StoredJson(result));
        if (!instrument.empty()) {
            json["instrument"] = instrument;
        }
        lines.push_back({result.GetActualDateTime(), instrument, order, procedure, std::move(json),
                         ValuesOf(result)});
    }
}

const char* PassStateText(long state) {
    return state == 1 ? "passed" : state == 0 ? "failed" : "no verdict";
}

// The results of one database (a lab read: of one instrument) added to lines.
void CollectAll(const CKXVDataManager& manager, const ResultsOptions& options,
                const std::string& instrument, std::vector<Line>& lines) {
    const auto wanted = [&](const char* procedure) {
        return options.procedure.empty() || options.procedure == procedure;
    };
    if (wanted("optics")) {
        std::vector<COpticsDisplayResult> results;
        manager.GetOpticalResults(results);
        Collect(results, 0, "optics", instrument, lines);
    }
    if (wanted("fluidics")) {
        std::vector<CFluidicsDisplayResult> results;
        manager.GetFluidicsResults(results);
        Collect(results, 1, "fluidics", instrument, lines);
    }
    if (wanted("reporter")) {
        std::vector<CReporterDisplayResult> results;
        manager.GetReporterResults(results);
        Collect(results, 2, "reporter", instrument, lines);
    }
    if (wanted("classify")) {
        std::vector<CClassifyDisplayResult> results;
        manager.GetClassifyResults(results);
        Collect(results, 3, "classify", instrument, lines);
    }
}

int RunResults(const ResultsOptions& options) {
    std::vector<Line> lines;
    if (!options.server.empty()) {
        if (!options.db.empty()) {
            throw UsageError("--db and --server exclude each other");
        }
        for (const std::string& serial : options.serials) {
            CheckName("serial number", serial);
        }
        const int code = WithServerErrors([&] {
            server::LabServer lab(server::ServerConnectionString(options.server));
            server::ForEachInstrument(
                lab, options.serials,
                [&](const std::string& serial, const CKXVDataManager& records) {
                    CollectAll(records, options, serial, lines);
                });
            return 0;
        });
        if (code != 0) {
            return code;
        }
    } else {
        if (!options.serials.empty()) {
            throw UsageError("--serial chooses instruments of the lab server: give --server");
        }
        const std::unique_ptr<CKXVDataManager> manager =
            ReadValidationDatabase(ValidationDatabasePath(options.db));
        CollectAll(*manager, options, "", lines);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (a.dateTime != b.dateTime) {
            return a.dateTime < b.dateTime;
        }
        return a.instrument != b.instrument ? a.instrument < b.instrument : a.order < b.order;
    });

    if (options.json) {
        nlohmann::json out = nlohmann::json::array();
        for (Line& line : lines) {
            out.push_back(std::move(line.json));
        }
        std::cout << JsonText(out) << "\n";
        return 0;
    }
    if (lines.empty()) {
        std::cout << "No stored results.\n";
        return 0;
    }
    for (const Line& line : lines) {
        const nlohmann::json& j = line.json;
        if (!line.instrument.empty()) {
            std::cout << line.instrument << "  ";
        }
        std::cout << j["key"].get<std::string>() << "  " << std::left << std::setw(9)
                  << line.procedure << j["control_number"].get<std::string>() << " ("
                  << j["target"].get<std::string>() << ")  "
                  << j["specification"].get<std::string>() << "  "
                  << j["result_text"].get<std::string>() << " ["
                  << PassStateText(j["pass_state"].get<long>()) << "]\n"
                  << "    " << line.values << "\n";
    }
    return 0;
}

const bool registered = RegisterCommand({
    "results",
    "List every stored result, oldest first (optionally of one procedure)",
    40,
    [](CLI::App& sub) -> Runner {
        auto options = std::make_shared<ResultsOptions>();
        sub.add_option("--procedure", options->procedure, "optics, reporter, classify or fluidics")
            ->check(CLI::IsMember({"optics", "reporter", "classify", "fluidics"}));
        sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
        sub.add_flag("--json", options->json, "Print JSON");
        sub.add_option("--server", options->server,
                       "Read the lab server's records instead (libpq connection string or URI "
                       "without a password; KXV_SERVER is not used here)");
        sub.add_option("--serial", options->serials,
                       "With --server: only this instrument (repeatable; default all)");
        return [options] { return RunResults(*options); };
    },
});

}  // namespace

}  // namespace kxv::app
