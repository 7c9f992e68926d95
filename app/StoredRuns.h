// What kxv show, results and validate share: run keys, the run's JSON keys, a stored procedure
// result as JSON or as a table, judged again, beside the text and pass state stored with it.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "input/CValidationInput.h"
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"

namespace kxv::app {

// A run's key: its date-time as stored (UTC for runs of this version), "YYYY-MM-DDTHH:MM:SSZ".
std::string RunKey(const COleDateTime& dateTime);
// The date-time of a key; UsageError when the text is not a key. "latest", which names the
// newest run, passes the check and gives a null date.
COleDateTime ParseRunKey(const std::string& key);

// One stored run with the results of its procedures, each null when the run has none.
struct StoredRun {
    COleDateTime dateTime;  // as stored: the run's key, to the second
    std::unique_ptr<CValidationInput> input;
    std::unique_ptr<COpticsDisplayResult> optics;
    std::unique_ptr<CReporterDisplayResult> reporter;
    std::unique_ptr<CClassifyDisplayResult> classify;
    std::unique_ptr<CFluidicsDisplayResult> fluidics;
};

// The run with that key (a run whose time lies within the key's second), or the newest run
// for "latest", judged again; UsageError when no run has it.
StoredRun ReadStoredRun(const CKXVDataManager& manager, const std::string& key);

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
