// The specifications, from the store or the built-in tables, and their criteria.
#include "commands/Specs.h"

#include "commands/Names.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "specs/BuiltInSpecs.h"

namespace kxv::commands {

namespace {

// Each getter is a const member function that fills a label and a spec text by reference. The rows
// come out in argument order, one Criterion per getter. The braced list deduces one
// std::initializer_list type, so all the getters passed in one call must share a single signature.
template <typename Part, typename... Getters>
std::vector<Criterion> Strings(const Part& part, Getters... getters) {
    std::vector<Criterion> rows;
    for (auto getter : {getters...}) {
        Criterion row;
        (part.*getter)(row.label, row.spec);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// With builtin set, no database is opened at all: every built-in name gets its Low and High
// variants from BuildBuiltInSpec.
Specifications ListSpecifications(const Session& session, bool builtin) {
    Specifications specs;
    if (builtin) {
        for (const CString& name : GetBuiltInSpecNames()) {
            // operator[] creates the entry with two null pointers, which BuildBuiltInSpec then
            // fills.
            SpecificationVariants& variants = specs[name];
            BuildBuiltInSpec(name, variants.low, variants.high);
        }
        return specs;
    }
    const std::unique_ptr<CKXVDataManager> database = ReadValidationDatabase(session);
    // The data manager hands back raw pointers; the loop moves them into the unique_ptrs, so the
    // map owns them from here on.
    std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>> stored;
    database->GetListOfSpecData(stored);
    for (auto& [name, sets] : stored) {
        // A null pointer in the pair leaves that variant null, which VariantsOf later skips.
        specs[name].low.reset(sets.first);
        specs[name].high.reset(sets.second);
    }
    return specs;
}

SpecificationVariants ShowSpecification(const Session& session,
                                        const ShowSpecificationRequest& request) {
    // The name is checked before anything is listed or opened.
    CheckName("specification name", request.name);
    Specifications specs = ListSpecifications(session, request.builtin);
    // The std::string name is looked up through its C string, because the map is keyed by CString.
    const auto found = specs.find(request.name.c_str());
    if (found == specs.end()) {
        throw UsageError("no specification named \"" + request.name + "\"");
    }
    // The variants are moved out of the local map, which is discarded on return.
    return std::move(found->second);
}

std::vector<const CValidationSpecSet*> VariantsOf(const SpecificationVariants& variants) {
    std::vector<const CValidationSpecSet*> sets;
    // High comes before Low on purpose. A variant counts only when it exists and has optics data,
    // so a set without optics never reaches CriteriaOf.
    for (const auto* set : {variants.high.get(), variants.low.get()}) {
        if (set != nullptr && set->GetOpticsSpecData() != nullptr) {
            sets.push_back(set);
        }
    }
    return sets;
}

std::vector<double> ExpectedAsStored(const CValidationSpecSet& set) {
    std::vector<double> expected = set.GetReporterSpecData()->GetExpected();
    // A built-in part without a sixth well has seven values ending in the -1.0 placeholder, and
    // that one is dropped: seven values ending in -1.0 give six. Six values, or seven ending in
    // any other number, are returned as they are.
    if (expected.size() == 7 && expected.back() == -1.0) {
        expected.pop_back();
    }
    return expected;
}

Criteria CriteriaOf(const CValidationSpecSet& set) {
    // All four parts are dereferenced without a check, so the caller must pass a set in which each
    // part exists.
    const COpticsSpecData& optics = *set.GetOpticsSpecData();
    const CReporterSpecData& reporter = *set.GetReporterSpecData();
    const CClassifySpecData& classify = *set.GetClassifySpecData();
    const CFluidicsSpecData& fluidics = *set.GetFluidicsSpecData();
    return {
        {"optics",
         Strings(optics, &COpticsSpecData::GetDDMedianSpecStr,
                 &COpticsSpecData::GetCL1MedianSpecStr, &COpticsSpecData::GetCL1PrecentCVSpecStr,
                 &COpticsSpecData::GetCL2MedianSpecStr, &COpticsSpecData::GetCL2PrecentCVSpecStr,
                 &COpticsSpecData::GetRP1MedianSpecStr, &COpticsSpecData::GetRP1PrecentCVSpecStr)},
        {"reporter",
         Strings(reporter, &CReporterSpecData::GetSlopeRangeSpecStrs,
                 &CReporterSpecData::GetDynamicRangeSpecStrs,
                 &CReporterSpecData::GetLinearitySpecStr, &CReporterSpecData::GetAccuracySpecStrs,
                 &CReporterSpecData::GetSensitivitySpecStrs,
                 &CReporterSpecData::GetThersholdSpecStrs)},
        {"classify",
         Strings(classify, &CClassifySpecData::GetBeadASpecStr, &CClassifySpecData::GetBeadBSpecStr,
                 &CClassifySpecData::GetBeadCSpecStr, &CClassifySpecData::GetBeadDSpecStr,
                 &CClassifySpecData::GetBeadESpecStr, &CClassifySpecData::GetDDEfficiencySpecStr)},
        {"fluidics", Strings(fluidics, &CFluidicsSpecData::GetCarryOverSpecString)},
    };
}

}  // namespace kxv::commands
