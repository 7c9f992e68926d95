// What kxv show, results and validate share: run keys, the run's JSON keys, a stored procedure
// result as JSON or as a table, judged again, beside the text and pass state stored with it.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "commands/StoredRuns.h"
#include "datamanager/CKXVDataManager.h"
#include "input/CValidationInput.h"
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"

namespace kxv::app {

using kxv::commands::StoredRun;

// The tables of the run's procedures, judged again through the criteria tables, in the order
// a full validation runs them (optics, fluidics, reporter, classify), each after an empty line;
// withStored adds the result text and pass state stored with each.
void PrintStoredRun(std::ostream& out, const StoredRun& run, bool withStored);

// key, operator, control_number, specification, target, serial_number.
nlohmann::json RunJson(const CValidationInput& input);

// The procedure's judged keys plus result_text and pass_state; the reporter's figures and
// verdicts are those stored with the run.
nlohmann::json StoredJson(const COpticsDisplayResult& result);
nlohmann::json StoredJson(const CReporterDisplayResult& result);
nlohmann::json StoredJson(const CClassifyDisplayResult& result);
nlohmann::json StoredJson(const CFluidicsDisplayResult& result);

}  // namespace kxv::app
