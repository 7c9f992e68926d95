// The lab tables' columns are read from the validation database's own CREATE TABLE texts, so
// the two stores can never disagree on a column.
#include "server/LabTables.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "stores/Signatures.h"

namespace kxv::server {

namespace {

// Lowercases each byte through unsigned char, so a byte above 127 never reaches tolower as a
// negative value; type names and CONSTRAINT then match in any case.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The columns of a Jet "Create Table Name(col type ..., CONSTRAINT ...)" text.
std::vector<Column> ColumnsOf(const std::string& create) {
    // The first '(' and the last ')' bound the column list, so parentheses inside it, such as a
    // constraint's column list, stay in the text that is split.
    const size_t open = create.find('(');
    const size_t close = create.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        throw std::logic_error("not a CREATE TABLE text: " + create);
    }
    std::vector<std::string> parts;
    std::string part;
    // Counts the open parentheses, so a comma inside "PRIMARY KEY (a, b)" does not end a part;
    // only commas at depth zero separate columns.
    int depth = 0;
    for (char c : create.substr(open + 1, close - open - 1)) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == ',' && depth == 0) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no comma after it, so it is added here; an empty list still gives one
    // empty part, which the word check below skips.
    parts.push_back(part);

    std::vector<Column> columns;
    for (const std::string& text : parts) {
        std::vector<std::string> words;
        std::string word;
        // The appended space flushes the last word, so "Seq LONG" gives the words "Seq" and
        // "LONG".
        for (char c : text + " ") {
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!word.empty()) {
                    words.push_back(word);
                }
                word.clear();
            } else {
                word += c;
            }
        }
        // A part with fewer than two words has no type, and a table constraint is no column;
        // neither adds a Column.
        if (words.size() < 2 || Lower(words[0]) == "constraint") {
            continue;
        }
        // A type that is neither a text nor a long name, for example "double" or "datetime", falls
        // to Kind::Double, as dates are held as numbers.
        const std::string type = Lower(words[1]);
        // Jet type names, and the SQLite ones of the tables of our own.
        const Kind kind = type == "string" || type == "text"    ? Kind::Text
                          : type == "long" || type == "integer" ? Kind::Long
                                                                : Kind::Double;
        // The name keeps the case it has in the CREATE text.
        columns.push_back({words[0], kind});
    }
    return columns;
}

std::string CreateText(unsigned id) {
    std::string text = LoadModuleString(id).str();
    // Only the first "%s" is replaced.
    const size_t name = text.find("%s");  // the control-number table's name is filled in
    if (name != std::string::npos) {
        text.replace(name, 2, "NewControlKitTbl");
    }
    return text;
}

// The columns are read when the static list is built, so a malformed resource text throws
// logic_error out of the first LabTables call.
LabTable Make(unsigned id, std::string local, std::string lab, std::vector<std::string> key,
              bool perRun = false) {
    return {std::move(local), std::move(lab), ColumnsOf(CreateText(id)), std::move(key), perRun};
}

}  // namespace

const std::vector<LabTable>& LabTables() {
    // Built once, on the first call, and shared read-only afterwards.
    static const std::vector<LabTable> tables = {
        // The specifications the runs name, so a lab reader judges each run as its
        // instrument does.
        Make(IDS_CREATE_SPECIFICATIONS_TBL, "Specifications", "Specifications", {"Specification"}),
        Make(IDS_CREATE_OPTICAL_SPEC_TBL, "OpticalSpec", "OpticalSpec", {"OpticalIndex"}),
        Make(IDS_CREATE_REPORTER_SPEC_TBL, "ReporterSpec", "ReporterSpec", {"ReporterIndex"}),
        Make(IDS_CREATE_CLASSIFY_SPEC_TBL, "ClassifySpec", "ClassifySpec", {"ClassifyIndex"}),
        Make(IDS_CREATE_FLUIDICS_SPEC_TBL, "FluidicsSpec", "FluidicsSpec", {"FluidicsIndex"}),
        Make(IDS_CREATE_SPEC_DETAILS_TBL, "SpecDetails", "SpecDetails",
             {"Specification", "SpecType"}),
        // Control numbers change state on the instrument; the server keeps each state seen.
        Make(IDS_CREATE_NEW_CONTROL_KIT_TBL, "NewControlKitTbl", "ControlNumbers", {}),
        Make(IDS_CREATE_VALIDATION_RESULTS_TBL, "ValidationResults", "ValidationResults",
             {"Date_Time"}, true),
        Make(IDS_CREATE_OPTICAL_RESULTS_TBL, "OpticalResults", "OpticalResults", {"Date_Time"},
             true),
        Make(IDS_CREATE_REPORTER_RESULTS_TBL, "ReporterResults", "ReporterResults", {"Date_Time"},
             true),
        Make(IDS_CREATE_CLASSIFY_RESULTS_TBL, "ClassifyResults", "ClassifyResults", {"Date_Time"},
             true),
        Make(IDS_CREATE_FLUIDICS_RESULTS_TBL, "FluidicsResults", "FluidicsResults", {"Date_Time"},
             true),
    };
    return tables;
}

const LabTable& SignatureTable() {
    // Positional fields: local, lab, columns, key {"Seq"}, perRun false, nullTexts true, so a NULL
    // text of a signature stays NULL.
    static const LabTable table = {
        "Signatures", "Signatures", ColumnsOf(kxv::accounts::kCreateSignatureTable),
        {"Seq"},      false,        true};
    return table;
}

std::string NumberText(double value) {
    // Infinities get names of their own instead of what snprintf would print for them.
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    char text[40];
    // Seventeen significant digits are enough for any double to read back exactly; 0.1 becomes
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

const LabTable& LabTableNamed(const std::string& lab) {
    // An exact, case-sensitive match on the lab name among LabTables only, so "Signatures" throws
    // here.
    for (const LabTable& table : LabTables()) {
        if (table.lab == lab) {
            return table;
        }
    }
    throw std::logic_error("no lab table " + lab);
}

}  // namespace kxv::server
