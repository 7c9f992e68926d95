// Finding stored runs by their keys.
#include "commands/StoredRuns.h"

#include "commands/UsageError.h"

namespace kxv::commands {

std::string RunKey(const COleDateTime& dateTime) {
    // The Z in the pattern is a literal, so a stored time formats as "YYYY-MM-DDTHH:MM:SSZ", which
    // ParseRunKey takes back.
    return dateTime.Format("%Y-%m-%dT%H:%M:%SZ").str();
}

COleDateTime ParseRunKey(const std::string& key) {
    // "latest" passes the check and gives a null date; ReadStoredRun looks for the newest run
    // instead.
    if (key == "latest") {
        return COleDateTime::Null();
    }
    COleDateTime dateTime;
    // A key must be exactly 20 characters (4+1+2+1+2+1+2+1+2+1+2+1) ending in Z, and ParseDateTime
    // must accept it.
    if (key.size() != 20 || key.back() != 'Z' || !dateTime.ParseDateTime(key.c_str())) {
        throw UsageError("\"" + key + "\" is not a run key (YYYY-MM-DDTHH:MM:SSZ)");
    }
    return dateTime;
}

StoredRun ReadStoredRun(const CKXVDataManager& manager, const std::string& key) {
    StoredRun run;
    // Parsing first makes a malformed key fail before the manager is asked anything.
    const COleDateTime wanted = ParseRunKey(key);
    // FindRunKey resolves the parsed time to the stored date-time, which is then used to read the
    // results.
    const bool found = key == "latest" ? manager.FindLatestRun(run.dateTime)
                                       : manager.FindRunKey(wanted, run.dateTime);
    if (!found) {
        throw UsageError(key == "latest" ? "no run is stored" : "no run with the key " + key);
    }
    manager.GetValidationResults(run.dateTime, run.input, run.optics, run.reporter, run.classify,
                                 run.fluidics);
    // A run that was found but has no input is reported as missing, the same as no match at all.
    if (!run.input) {
        throw UsageError("no run with the key " + key);
    }
    return run;
}

}  // namespace kxv::commands
