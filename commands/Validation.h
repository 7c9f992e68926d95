// A whole validation as every front end runs it: the request checked before anything opens,
// the operator's sign-in and the run's input info, then each procedure the validation manager
// asks for run with the request's measurements, and the verdict read back from what the
// database holds. The front end installs the UI host the manager's dialogs go through, fills
// the selection dialog, and prints.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/Measurements.h"
#include "commands/Session.h"
#include "commands/StoredRuns.h"
#include "input/CKXValidationInputInfo.h"
#include "manager/CKXVManager.h"

namespace kxv::commands {

using Procedure = CKXVManager::eValidationPerform;

struct ValidationRequest {
    std::string type = "all";  // all, optics, fluidics, reporter or classify
    std::string user;          // the operator; empty: the system user
    std::string control;       // empty: the one last used on this instrument
    std::string target = "high";
    std::string serial;        // empty: the setting KXV_SERIAL_NUMBER, else KX-0001
    std::string measurements;  // the measurements file; empty: none
    std::string report;        // the report to write after the verdict (a new .xlsx); empty: none
    // Asks the operator a question and returns the answer; none: nobody can be asked.
    std::function<std::string(const std::string& question)> ask;
};

// The procedures a validation type selects, in the order a full validation runs them.
std::vector<Procedure> SelectedProcedures(const std::string& type);
// "Optics", "Fluidics", "Reporter", "Classify".
const char* ProcedureName(Procedure procedure);
// The user this process runs as.
std::string SystemUserName();

// The names of the request checked, its report's path (a report that could not be written
// after the run would leave the run without it), and its measurements read: bad input (a
// UsageError) before any database is opened.
Measurements CheckValidationRequest(const ValidationRequest& request);

// The validation manager on the session's database, opened once for the whole command, with
// the operator signed in: in CFR mode the account request.user, else the user it names.
struct OpenedValidation {
    std::unique_ptr<CKXVManager> manager;
    kxv::accounts::Actor actor;
};
OpenedValidation OpenValidation(const Session& session);

// The operator the selection dialog is filled with: the signed-in account, else the user the
// request names, else the system user.
std::string SelectionUser(const kxv::accounts::Actor& actor, const ValidationRequest& request);
// The run's input info: in CFR mode the account's role as its access level, and CFR on.
CKXValidationInputInfo OperatorInfo(const kxv::accounts::Actor& actor,
                                    const ValidationRequest& request);

// Checks what the selection chose: the operator's name as the run stores it, and the classify
// regions of the measurements against the chosen specification (a UsageError naming the file
// when one is not the specification's).
void CheckSelection(CKXVManager& manager, const Measurements& measurements,
                    const std::string& file);

// The reason the selected run needs before it starts: in CFR mode a control number past its
// expiration date goes on only for a reason, the operator's --reason or else one asked with
// request.ask; none is a UsageError naming the number and its date, before anything is
// stored. nullopt when the run needs no reason. Pass it to ValidationStartedAtFreeKey.
std::optional<std::string> ExpiredControlReason(CKXVManager& manager,
                                                const kxv::accounts::Actor& actor,
                                                const ValidationRequest& request);

// What the front end is told while the procedures run, and how it hands over what the UI host
// showed (error messages of the manager) since it was last asked.
struct ValidationProgress {
    std::function<void(Procedure procedure, bool measured)> running;
    std::function<void(Procedure procedure, bool stored)> done;
    std::function<std::string()> takeShown;
};

// The outcome of a started run, read back from the database.
struct ValidationVerdict {
    StoredRun run;                      // as stored; input null when nothing is
    std::vector<std::string> failures;  // "Procedure: text" of each selected one not passed
    std::string notStored;              // the first failure to store a result: not whole
    std::string stopped;                // "Procedure: why" when the manager got stuck
    std::string expiredControl;         // "Control number expired on DATE" when it was; else empty
    bool Passed() const { return failures.empty() && notStored.empty() && stopped.empty(); }
};

// Runs each procedure the manager asks for with its measurements, or reports it as not
// performed when they have none, and judges the run from what the database holds.
ValidationVerdict RunProcedures(CKXVManager& manager, const Measurements& measurements,
                                const std::string& type, const ValidationProgress& progress);

}  // namespace kxv::commands
