// The measurements file of the kxv program: the run infos of the procedures a host measured,
// read from JSON. Every procedure is optional; a value left out is -1, "not reported".
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "specs/CClassifySpecData.h"
#include "validators/CClassifyRunInfo.h"
#include "validators/CFluidicsRunInfo.h"
#include "validators/COpticalRunInfo.h"
#include "validators/CReporterRunInfo.h"

namespace kxv::commands {

struct Measurements {
    std::optional<COpticalRunInfo> optics;
    std::optional<CReporterRunInfo> reporter;
    std::optional<CClassifyRunInfo> classify;
    std::optional<CFluidicsRunInfo> fluidics;
};

// Throws UsageError, naming source and the offending key, for anything but a well-formed file:
// an unknown procedure or key, a value of the wrong type, a result code outside its list.
Measurements ParseMeasurements(const nlohmann::json& document, const std::string& source);
// Reads and parses a file; an unreadable file or invalid JSON is a UsageError too.
Measurements ReadMeasurements(const std::string& path);
// The same for the file's text, read already; source names it in the messages.
Measurements ParseMeasurementsText(const std::string& text, const std::string& source);
// Throws UsageError, naming both sets, when the classify measurements of source are not of
// the specification's five regions: judged against other regions they would read as beads
// that were never measured.
void CheckClassifyRegions(const Measurements& measurements, const CClassifySpecData& spec,
                          const std::string& source);

}  // namespace kxv::commands
