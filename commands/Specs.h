// The specifications of the validation database, or the built-in ones: by name, with the
// criteria of each variant as label and specification text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/Session.h"
#include "specs/CValidationSpecSet.h"

namespace kxv::commands {

// The two variants of one specification, each null when it has none.
struct SpecificationVariants {
    std::unique_ptr<CValidationSpecSet> low;
    std::unique_ptr<CValidationSpecSet> high;
};

using Specifications = std::map<CString, SpecificationVariants>;

// Every specification by name: the built-in tables when builtin (no database is opened),
// else those of the session's database, read without writing.
Specifications ListSpecifications(const Session& session, bool builtin);

struct ShowSpecificationRequest {
    std::string name;
    bool builtin = false;
};
// The specification of that name; UsageError for a bad name (before anything is opened) or
// one that is not there.
SpecificationVariants ShowSpecification(const Session& session,
                                        const ShowSpecificationRequest& request);

// The variants that hold criteria, High first, then Low, as the specifications sheet orders
// its tabs.
std::vector<const CValidationSpecSet*> VariantsOf(const SpecificationVariants& variants);

// The expected MESF values of the reporter part as the store keeps them: a built-in part
// without a sixth well gives six values, not its seventh placeholder.
std::vector<double> ExpectedAsStored(const CValidationSpecSet& set);

struct Criterion {
    CString label;
    CString spec;
};
// The criteria of one variant, procedure by procedure ("optics", "reporter", "classify",
// "fluidics"), as the specifications sheet lists them.
using Criteria = std::vector<std::pair<const char*, std::vector<Criterion>>>;
Criteria CriteriaOf(const CValidationSpecSet& set);

}  // namespace kxv::commands
