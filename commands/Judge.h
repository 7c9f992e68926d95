// Judges a measurements file against a built-in or stored specification, without storing
// anything.
#pragma once

#include <optional>
#include <string>

#include "commands/Session.h"
#include "validators/CClassifyValidator.h"
#include "validators/CFluidicsValidator.h"
#include "validators/COptValidator.h"
#include "validators/CRptValidator.h"

namespace kxv::commands {

struct JudgeRequest {
    std::string file;             // the measurements file (JSON)
    std::string spec = "RevE";    // the specification's name
    std::string target = "high";  // the instrument's RP1 target: low or high
    bool stored = false;          // the specification stored in the session's database, not a
                                  // built-in one
};

struct JudgeResult {
    std::string specification;  // the specification's name
    std::string target;         // the variant judged against, as its type is written
    // The validator of each procedure the file holds, judged.
    std::optional<COptValidator> optics;
    std::optional<CFluidicsValidator> fluidics;
    std::optional<CRptValidator> reporter;
    std::optional<CClassifyValidator> classify;
    // Whether the instrument passed: every procedure in the file completed and within
    // specification, as its stored pass state would say. A file without a procedure passes
    // nothing.
    bool passed = false;
};

// Judges the file's measurements. The specification's name is checked and the file read first
// (UsageError for a bad name or a malformed file); then the specification is loaded, from the
// session's database opened read-only when request.stored: an unknown specification, or one
// without the target's variant, is a UsageError, and so are classify measurements of other
// regions than the specification's.
JudgeResult Judge(const Session& session, const JudgeRequest& request);

}  // namespace kxv::commands
