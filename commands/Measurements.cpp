// Reading a measurements file. Every mistake is reported as one line naming the key, so a
// person can fix the file without reading the code.
#include "commands/Measurements.h"

#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "commands/Names.h"
#include "commands/UsageError.h"

namespace kxv::commands {

namespace {

using nlohmann::json;

// Value given to each numeric field whose key is absent; a key written as -1 reads the same.
constexpr double kNotReported = -1.0;
// A measurements file is a few hundred bytes; the parser would hold any size many times over.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

// Reads one procedure object. It holds references to the object and the source path, so both must
// outlive it; ParseMeasurements keeps the document and source alive while each Reader is used.
class Reader {
public:
    Reader(const json& object, std::string where, const std::string& source)
        : m_object(object), m_where(std::move(where)), m_source(source) {}

    // Messages take the form "file: optics.dd_median: problem"; Printable is applied to the key,
    // which comes from the file.
    [[noreturn]] void Fail(const std::string& key, const std::string& problem) const {
        throw UsageError(m_source + ": " + m_where + "." + Printable(key) + ": " + problem);
    }

    // Refuses keys outside the given list, so that a misspelt key is not silently -1.
    void CheckKeys(const std::set<std::string>& allowed) const {
        // Every key is checked against the list before any value is read, so the first unknown key
        // in the object's iteration order is reported.
        for (auto it = m_object.begin(); it != m_object.end(); ++it) {
            if (allowed.count(it.key()) == 0) {
                Fail(it.key(), "unknown key");
            }
        }
    }

    // Any JSON number is accepted, integer or not, and read as a double.
    double Number(const std::string& key) const {
        const auto it = m_object.find(key);
        if (it == m_object.end()) {
            return kNotReported;
        }
        if (!it->is_number()) {
            Fail(key, std::string("must be a number, not ") + it->type_name());
        }
        return it->get<double>();
    }

    unsigned int Count(const std::string& key) const {
        const auto it = m_object.find(key);
        if (it == m_object.end()) {
            return 0;
        }
        // is_number_unsigned is false for negatives and non-integers, so -1 and 5.0 are refused,
        // and the bound refuses 4294967296.
        if (!it->is_number_unsigned() ||
            it->get<std::uint64_t>() > std::numeric_limits<unsigned int>::max()) {
            Fail(key, "must be a whole number from 0 to 4294967295");
        }
        return it->get<unsigned int>();
    }

    // The procedure's result code, which must be one of its listed values.
    int Result(int last) const {
        // last is the procedure's NotPerformed enumerator, so the valid codes are 0 through that
        // value. Unlike the other keys, a missing result is an error rather than a default.
        const auto it = m_object.find("result");
        if (it == m_object.end()) {
            Fail("result", "missing (the result code, 1 for a completed run)");
        }
        // The type test comes first, so get<std::int64_t> is only called on an integer.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
            it->get<std::int64_t>() > last) {
            Fail("result", "must be a whole number from 0 to " + std::to_string(last));
        }
        return it->get<int>();
    }

    // A missing key gives an empty vector; the values keep their order in the file.
    std::vector<double> Numbers(const std::string& key) const {
        const auto it = m_object.find(key);
        if (it == m_object.end()) {
            return {};
        }
        if (!it->is_array()) {
            Fail(key, std::string("must be an array of numbers, not ") + it->type_name());
        }
        std::vector<double> values;
        for (const json& value : *it) {
            if (!value.is_number()) {
                Fail(key, std::string("must hold numbers only, not ") + value.type_name());
            }
            values.push_back(value.get<double>());
        }
        return values;
    }

    std::map<int, double> Regions(const std::string& key) const {
        const auto it = m_object.find(key);
        if (it == m_object.end()) {
            return {};
        }
        if (!it->is_object()) {
            Fail(key, std::string("must be an object of region number to percent, not ") +
                          it->type_name());
        }
        std::map<int, double> regions;
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            // "01", " 1" or "+1" would be a second entry of region 1 that one of them hides.
            const std::optional<long long> region =
                WholeNumber(entry.key(), std::numeric_limits<int>::max());
            if (!region) {
                Fail(key + "." + entry.key(),
                     "a region must be a whole number written plainly (no sign, space or leading "
                     "zero)");
            }
            if (!entry->is_number()) {
                Fail(key + "." + entry.key(),
                     std::string("must be a number, not ") + entry->type_name());
            }
            regions[static_cast<int>(*region)] = entry->get<double>();
        }
        return regions;
    }

private:
    const json& m_object;
    std::string m_where;
    const std::string& m_source;
};

Reader ProcedureReader(const json& document, const char* name, const std::string& source) {
    // at() cannot miss here, as callers check contains first; the procedure name becomes the
    // Reader's prefix in messages.
    const json& object = document.at(name);
    if (!object.is_object()) {
        throw UsageError(source + ": " + name + ": must be an object, not " + object.type_name());
    }
    return Reader(object, name, source);
}

COpticalRunInfo ReadOptics(const Reader& r) {
    r.CheckKeys({"result", "dd_median", "cl1_median", "cl2_median", "rp1_median", "cl1_cv",
                 "cl2_cv", "rp1_cv", "pmt_voltage", "rp1_target"});
    // The cast is safe to rely on because Result has already limited the code to 0 through
    // NotPerformed; the same holds in the three readers below.
    const auto result = static_cast<COpticalRunInfo::eOpticalResult>(
        r.Result(COpticalRunInfo::eOpticalNotPerformed));
    return COpticalRunInfo(result, r.Number("dd_median"), r.Number("cl1_median"),
                           r.Number("cl2_median"), r.Number("rp1_median"), r.Number("cl1_cv"),
                           r.Number("cl2_cv"), r.Number("rp1_cv"), r.Number("pmt_voltage"),
                           r.Number("rp1_target"));
}

CReporterRunInfo ReadReporter(const Reader& r) {
    r.CheckKeys({"result", "medians", "pmt_voltage", "rp1_target"});
    const auto result = static_cast<CReporterRunInfo::eReporterResult>(
        r.Result(CReporterRunInfo::eReporterNotPerformed));
    return CReporterRunInfo(result, r.Numbers("medians"), r.Number("pmt_voltage"),
                            r.Number("rp1_target"));
}

CClassifyRunInfo ReadClassify(const Reader& r) {
    r.CheckKeys({"result", "regions", "dd_efficiency", "pmt_voltage", "rp1_target"});
    const auto result = static_cast<CClassifyRunInfo::eClassifyResult>(
        r.Result(CClassifyRunInfo::eClassifyNotPerformed));
    return CClassifyRunInfo(result, r.Regions("regions"), r.Number("dd_efficiency"),
                            r.Number("pmt_voltage"), r.Number("rp1_target"));
}

CFluidicsRunInfo ReadFluidics(const Reader& r) {
    r.CheckKeys({"result", "first_well_count", "second_well_count", "pmt_voltage", "rp1_target"});
    const auto result = static_cast<CFluidicsRunInfo::eFluidicsResult>(
        r.Result(CFluidicsRunInfo::eFluidicsNotPerformed));
    // The counts come before the result here, following the CFluidicsRunInfo constructor's
    // parameter order.
    return CFluidicsRunInfo(r.Count("first_well_count"), r.Count("second_well_count"), result,
                            r.Number("pmt_voltage"), r.Number("rp1_target"));
}

}  // namespace

Measurements ParseMeasurements(const json& document, const std::string& source) {
    // Every top-level key is checked before any procedure is read, so an unknown procedure is
    // reported even when a known one is malformed. An empty object yields Measurements with no
    // procedure.
    if (!document.is_object()) {
        throw UsageError(source + ": must hold a JSON object, not " +
                         std::string(document.type_name()));
    }
    for (auto it = document.begin(); it != document.end(); ++it) {
        static const std::set<std::string> procedures{"optics", "reporter", "classify", "fluidics"};
        if (procedures.count(it.key()) == 0) {
            throw UsageError(source + ": unknown procedure \"" + it.key() +
                             "\" (known: optics, reporter, classify, fluidics)");
        }
    }
    Measurements measurements;
    // Procedures are read in this fixed order, so when two are malformed, the first in this order
    // is the one reported.
    if (document.contains("optics")) {
        measurements.optics = ReadOptics(ProcedureReader(document, "optics", source));
    }
    if (document.contains("reporter")) {
        measurements.reporter = ReadReporter(ProcedureReader(document, "reporter", source));
    }
    if (document.contains("classify")) {
        measurements.classify = ReadClassify(ProcedureReader(document, "classify", source));
    }
    if (document.contains("fluidics")) {
        measurements.fluidics = ReadFluidics(ProcedureReader(document, "fluidics", source));
    }
    return measurements;
}

namespace {

// The key path of the value being parsed ("optics.dd_median"), for naming a number too large
// for a double, which the parser refuses before any reader sees it, and a key given twice in
// one object, of which the parsed document would keep one without a word.
class KeyPath {
public:
    // Used as the parse callback. m_keys holds one slot per open object, holding the latest key
    // read at that depth; m_seen holds the keys already read in each open object.
    explicit KeyPath(const std::string& source) : m_source(source) {}

    // Returning true keeps every value. Arrays push no slot, so a key inside an array's object
    // extends the path of the key that holds the array.
    bool operator()(int, json::parse_event_t event, const json& parsed) {
        if (event == json::parse_event_t::object_start) {
            m_keys.emplace_back();
            m_seen.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            m_keys.pop_back();
            m_seen.pop_back();
        } else if (event == json::parse_event_t::key) {
            // On {"optics":{"dd_median":1e999}} the stack holds "optics" and "dd_median" when the
            // number overflows, so Text gives "optics.dd_median".
            m_keys.back() = parsed.get<std::string>();
            if (!m_seen.back().insert(m_keys.back()).second) {
                throw UsageError(m_source + ": " + Printable(Text()) + ": the key is given twice");
            }
        }
        return true;
    }
    std::string Text() const {
        std::string text;
        for (const std::string& key : m_keys) {
            // Empty slots are skipped, such as an object just opened with no key yet; an empty key
            // string is skipped the same way.
            text += (text.empty() || key.empty() ? "" : ".") + key;
        }
        return text;
    }

private:
    const std::string& m_source;
    std::vector<std::string> m_keys;
    std::vector<std::set<std::string>> m_seen;
};

// At most kMaxFileSize bytes: a larger file is refused before it is parsed.
std::string ReadLimited(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw UsageError(path + ": cannot read the measurements file");
    }
    // One byte more than the limit is requested: if all of it arrives, the file is larger than 1
    // MiB, and a file of exactly 1 MiB still passes.
    std::string text(kMaxFileSize + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets failbit at end of file, which is expected; only badbit counts as a read
    // error.
    if (file.bad()) {
        throw UsageError(path + ": cannot read the measurements file");
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxFileSize) {
        throw UsageError(path + ": larger than 1 MiB, too large for a measurements file");
    }
    return text;
}

}  // namespace

Measurements ReadMeasurements(const std::string& path) {
    return ParseMeasurementsText(ReadLimited(path), path);
}

Measurements ParseMeasurementsText(const std::string& text, const std::string& path) {
    json document;
    KeyPath keys(path);
    try {
        // std::ref makes the parser call this KeyPath instead of a copy, so its key stack can
        // still be read in the catch below.
        document = json::parse(text, std::ref(keys));
    } catch (const json::out_of_range&) {
        // The parse stops at the overflowing number, so the stack still holds that number's path;
        // an empty path, for a bare top-level number, gets no prefix.
        const std::string where = keys.Text();
        throw UsageError(path + ": " + (where.empty() ? "" : where + ": ") +
                         "the number is out of range");
    } catch (const json::parse_error& e) {
        // The library's message carries the position; its "[json.exception...]" tag does not help.
        std::string message = e.what();
        // Everything up to the first "] " is cut away; a message without one is kept whole.
        const auto tagEnd = message.find("] ");
        if (tagEnd != std::string::npos) {
            message = message.substr(tagEnd + 2);
        }
        throw UsageError(path + ": invalid JSON: " + message);
    }
    // Structural checks come only after the text has parsed, so a syntax error is reported before
    // any unknown key.
    return ParseMeasurements(document, path);
}

namespace {

std::string RegionList(const std::vector<int>& regions) {
    std::string text;
    for (const int region : regions) {
        text += (text.empty() ? "" : ", ") + std::to_string(region);
    }
    return text;
}

}  // namespace

void CheckClassifyRegions(const Measurements& measurements, const CClassifySpecData& spec,
                          const std::string& source) {
    if (!measurements.classify) {
        return;
    }
    std::vector<int> measured;
    // Only region numbers are compared, not values, as sequences in the order each container
    // yields them; their count must match too.
    for (const auto& [region, value] : measurements.classify->GetRegionEfficiencyValues()) {
        measured.push_back(region);
    }
    // A run without region readings, or a file without classify, skips the check whatever the
    // specification lists.
    if (measured.empty()) {
        return;  // a run that ended before any region was read
    }
    std::vector<int> specified;
    for (const auto& [region, cutoff] : spec.GetRegionMinCutOffs()) {
        specified.push_back(region);
    }
    // Measured 1, 2, 3 against specified 1, 2 gives "classify.regions has the regions 1, 2, 3, the
    // specification's are 1, 2".
    if (measured != specified) {
        throw UsageError(source + ": classify.regions has the regions " + RegionList(measured) +
                         ", the specification's are " + RegionList(specified));
    }
}

}  // namespace kxv::commands
