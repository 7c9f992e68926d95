// Stored runs as every front end finds them: by their key, or the newest.
#pragma once

#include <memory>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "input/CValidationInput.h"
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"

namespace kxv::commands {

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

}  // namespace kxv::commands
