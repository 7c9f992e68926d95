// Each procedure's criteria: one row per judged value, which every printed table, JSON, CSV
// and trend reads, so that a value is named, shown, stored and judged the same way everywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "specs/CValidationSpecSet.h"
#include "validators/CClassifyValidator.h"
#include "validators/CFluidicsValidator.h"
#include "validators/COptValidator.h"
#include "validators/CRptValidator.h"

namespace kxv::criteria {

enum class Procedure { Optics, Reporter, Classify, Fluidics };

// One limit of a specification: a value and whether the value itself is within.
struct Limit {
    double value;
    bool inclusive;
};
struct Limits {
    std::optional<Limit> low;
    std::optional<Limit> high;
    // Where bound to a specification: the validator's comparison, which decides.
    std::function<bool(double)> judge = nullptr;
};

// Where a value is stored: its table, value column, the column of the verdict stored with it
// (null where none is kept), and the column of its run's result code (only completed runs are
// followed in a trend).
struct Stored {
    const char* table;
    const char* column;
    const char* withinColumn;
    const char* resultColumn;
    bool minusOneMarks;  // -1 there means "not reported"
};

template <typename Spec, typename Validator>
struct Criterion {
    const char* key;               // "optics.rp1_cv"
    const char* name;              // "RP1 CV %", for charts and trend lists
    int (*decimals)(const Spec&);  // as the tables show a value within its limits
    void (Spec::*texts)(CString& label, CString& spec) const;
    double (*value)(const Validator&);
    bool (Validator::*verdict)() const;  // the validator's verdict on its own run
    bool (*judge)(const Spec&, double);  // the validator's comparison for any value
    Limits (*limits)(const Spec&);       // what the comparison checks, for charts
    Stored stored;
};

using OpticsCriterion = Criterion<COpticsSpecData, COptValidator>;
using ReporterCriterion = Criterion<CReporterSpecData, CRptValidator>;
using ClassifyCriterion = Criterion<CClassifySpecData, CClassifyValidator>;
using FluidicsCriterion = Criterion<CFluidicsSpecData, CFluidicsValidator>;

// The criteria of each procedure in the order its tables print them.
const std::vector<OpticsCriterion>& OpticsCriteria();
const std::vector<ReporterCriterion>& ReporterCriteria();
const std::vector<ClassifyCriterion>& ClassifyCriteria();
const std::vector<FluidicsCriterion>& FluidicsCriteria();
// The reporter's criteria in the order the results dialog, the report and the results log list
// its figures: dynamic range, linearity, slope, accuracy, then the threshold (or sensitivity).
const std::vector<const ReporterCriterion*>& ReporterListCriteria();

// A criterion of any procedure, judged against a whole specification set.
struct AnyCriterion {
    const char* key;
    const char* name;
    Procedure procedure;
    Stored stored;
    // None when the set has no part for the procedure; else bound to (a copy of) the set.
    std::optional<Limits> (*limits)(const CValidationSpecSet&, const AnyCriterion&);
    std::optional<bool> (*judge)(const CValidationSpecSet&, const AnyCriterion&, double);
    std::size_t index;  // in its procedure's table
};
// Every criterion: optics, reporter, classify, fluidics.
const std::vector<AnyCriterion>& AllCriteria();
// The criterion with that key, or null.
const AnyCriterion* FindCriterion(const std::string& key);

// A judged value as every table prints it: "NA" for the host's -1 (not reported), "NaN", else
// with its decimals; a value out of its limits never rounded, since rounded it could read as
// the limit it fails (4.18798 as 4.19 against "4.19 - 4.39"), but with as many digits as it
// takes to read back as itself.
std::string ValueText(double value, int decimals, bool within);
// The same rule for a value another list has formatted already (rounded).
std::string JudgedText(double value, const std::string& rounded, bool within);

}  // namespace kxv::criteria
