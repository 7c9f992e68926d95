// The per-procedure JSON objects that judge, show and results print: the result code, the
// validator's verdict and every judged figure with its own verdict.
#pragma once

#include <nlohmann/json.hpp>

#include "validators/CClassifyValidator.h"
#include "validators/CFluidicsValidator.h"
#include "validators/COptValidator.h"
#include "validators/CRptValidator.h"

namespace kxv::app {

// A figure as JSON: NaN and infinity, which JSON lacks, as null.
nlohmann::json JsonNumber(double value);

// Keys: result_code, passed, and per value {value, within, label, spec}.
nlohmann::json OpticsJson(const COptValidator& validator);
// Keys: result_code, passed, valid, the figures (NaN and infinity as null), within, predicted.
nlohmann::json ReporterJson(const CRptValidator& validator);
// Keys: result_code, passed, beads (five {region, value, within}), dd_efficiency.
nlohmann::json ClassifyJson(const CClassifyValidator& validator);
// Keys: result_code, passed, carry_over {value, within}.
nlohmann::json FluidicsJson(const CFluidicsValidator& validator);

}  // namespace kxv::app
