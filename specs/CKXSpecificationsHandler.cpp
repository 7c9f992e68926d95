// The specification store: names, variants and shared value rows, and the built-in seeding.
#include "specs/CKXSpecificationsHandler.h"

#include <vector>

#include "platform/database/KXDatabaseUtilities.h"
#include "specs/BuiltInSpecs.h"

namespace {

// The four parts of one variant, built from stored values in the variant's own classes.
template <typename Optics, typename Reporter, typename Classify, typename Fluidics, typename Set>
CValidationSpecSet* MakeSet(const CString& name, const COpticsSpecData::Range (&optics)[7],
                            const std::vector<double>& expected,
                            const CReporterSpecData::Range& slope,
                            const CReporterSpecData::Range& dynamicRange, double linearityMin,
                            double sensitivityMax, double thersholdMax, double accuracyMin,
                            const std::map<int, double>& regions, double minDDEfficiency,
                            double carryOver) {
    // Builds the four parts with the variant's own concrete classes. optics[0] to optics[6] go to
    // the DD median, CL1 median, CL1 %CV, CL2 median, CL2 %CV, RP1 median and RP1 %CV ranges, in
    // the order the COpticsSpecData constructor takes them. The reporter values follow its
    // constructor's order: slope, dynamic range, linearity, sensitivity, threshold, accuracy.
    return new Set(
        Optics(name, optics[0], optics[1], optics[2], optics[3], optics[4], optics[5], optics[6]),
        Reporter(name, expected, slope, dynamicRange, linearityMin, sensitivityMax, thersholdMax,
                 accuracyMin),
        Classify(name, regions, minDDEfficiency), Fluidics(name, carryOver));
}

}  // namespace

CKXSpecificationsHandler::CKXSpecificationsHandler(CKXDatabase& database) : m_database(database) {
    // Value tables first: SpecDetails refers to all four.
    COpticalSpecTbl optical(m_database);
    CReporterSpecTbl reporter(m_database);
    CClassifySpecTbl classify(m_database);
    CFluidicsSpecTbl fluidics(m_database);
    // Both member tables must exist before the seeding loop, because IsSpecsExists and
    // AddSpecificationData reach them through these pointers. The four value-table objects above
    // last only until the constructor ends.
    m_specifications = std::make_unique<CSpecificationsTbl>(m_database);
    m_specDetails = std::make_unique<CSpecDetailsTbl>(m_database);

    // Built-in specifications come back when missing; present ones keep whatever they hold.
    // A reader leaves the file as it is.
    if (m_database.IsReadOnly()) {
        return;
    }
    // A built-in name counts as missing when IsSpecsExists says so, which includes a name row that
    // has no detail rows.
    for (const CString& name : GetBuiltInSpecNames()) {
        if (IsSpecsExists(name)) {
            continue;
        }
        // Both sets start null, and BuildBuiltInSpec may fill either one. AddSpecificationData
        // takes them as const, and the unique_ptrs free them at the end of each pass.
        std::unique_ptr<CValidationSpecSet> low;
        std::unique_ptr<CValidationSpecSet> high;
        // A false from BuildBuiltInSpec skips the name. AddSpecificationData's result is ignored,
        // so an unstored name is tried again on the next construction. A set that CheckStorable
        // refuses throws out of the constructor.
        if (BuildBuiltInSpec(name, low, high)) {
            AddSpecificationData(name, low.get(), high.get());
        }
    }
}

CKXSpecificationsHandler::~CKXSpecificationsHandler() = default;

// A name is present only when it is a row of the Specifications table and SpecDetails lists at
// least one spec type for it.
bool CKXSpecificationsHandler::IsSpecsExists(const CString& name) const {
    if (!KXDatabaseUtilities::IsStringValueExistsInTbl(m_database, "Specifications",
                                                       "Specification", name)) {
        return false;
    }
    std::vector<long> specTypes;
    m_specDetails->GetSpecTypes(name, specTypes);
    return !specTypes.empty();
}

namespace {

// What a set must hold to be stored; checked before anything is written.
void CheckStorable(const CString& name, const CValidationSpecSet* set) {
    // A null set passes here; AddSpecificationData refuses only the case where both sets are null.
    if (set == nullptr) {
        return;
    }
    if (!set->GetOpticsSpecData() || !set->GetReporterSpecData() || !set->GetClassifySpecData() ||
        !set->GetFluidicsSpecData()) {
        throw _com_error(E_INVALIDARG, "Specification " + name + " lacks a part of a variant");
    }
    // Seven values means the blank plus wells one to six; six values means the sixth well is left
    // out. For example, a vector of five or eight values throws before any transaction opens.
    const size_t expected = set->GetReporterSpecData()->GetExpected().size();
    if (expected != 6 && expected != 7) {
        throw _com_error(E_INVALIDARG, "Specification " + name +
                                           ": a reporter specification holds six or seven "
                                           "expected values");
    }
}

}  // namespace

bool CKXSpecificationsHandler::AddSpecificationData(const CString& name,
                                                    const CValidationSpecSet* low,
                                                    const CValidationSpecSet* high) {
    // An existing name returns false before the checks and before the transaction, so it never
    // throws for a bad set.
    if (IsSpecsExists(name)) {
        return false;
    }
    if (low == nullptr && high == nullptr) {
        return false;  // nothing to store, and no name left without its variants
    }
    // Both sets are checked before the transaction starts, so a refused low or high set leaves the
    // database untouched.
    CheckStorable(name, low);
    CheckStorable(name, high);
    // The name and its variants are stored together or not at all.
    CKXTransaction add(m_database);
    // If the name row cannot be added, the function returns before Commit.
    if (!m_specifications->Add(name)) {
        return false;
    }
    // result keeps only the last AddVariant outcome. For example, if the low variant gives false
    // and the high one gives true, the result is true and the transaction is committed.
    bool result = false;
    if (low != nullptr) {
        result = AddVariant(name, CValidationSpecType::eLow, *low);
    }
    if (high != nullptr) {
        result = AddVariant(name, CValidationSpecType::eHigh, *high);
    }
    // Commit happens only on true. Otherwise the transaction object leaves scope uncommitted.
    if (result) {
        add.Commit();
    }
    return result;
}

// Each part goes into its own value row through a fresh table object. The four returned indexes
// are then tied together in one SpecDetails row keyed by name and specType.
bool CKXSpecificationsHandler::AddVariant(const CString& name, long specType,
                                          const CValidationSpecSet& set) {
    const COpticsSpecData* optics = set.GetOpticsSpecData();
    const CReporterSpecData* reporter = set.GetReporterSpecData();
    const CClassifySpecData* classify = set.GetClassifySpecData();
    const CFluidicsSpecData* fluidics = set.GetFluidicsSpecData();
    if (!optics || !reporter || !classify || !fluidics) {
        return false;  // a set without parts has nothing to store
    }
    // The four Adds run in sequence inside the caller's transaction; any row written before a
    // later throw belongs to that uncommitted transaction.
    const long opticalIndex = COpticalSpecTbl(m_database).Add(*optics);
    const long reporterIndex = CReporterSpecTbl(m_database).Add(*reporter);
    const long classifyIndex = CClassifySpecTbl(m_database).Add(*classify);
    const long fluidicsIndex = CFluidicsSpecTbl(m_database).Add(*fluidics);
    return m_specDetails->Add(name, specType, opticalIndex, reporterIndex, classifyIndex,
                              fluidicsIndex);
}

// low and high are never reset here, so a pointer the caller passed in stays as it was when its
// variant is absent. The return value also counts such a pointer.
bool CKXSpecificationsHandler::GetSpecificationData(const CString& name, CValidationSpecSet*& low,
                                                    CValidationSpecSet*& high) const {
    if (IsSpecsExists(name)) {
        std::vector<long> specTypes;
        m_specDetails->GetSpecTypes(name, specTypes);
        // Spec types other than eLow and eHigh are skipped. A second row of the same type replaces
        // the earlier set, because ReadVariant deletes out first.
        for (long specType : specTypes) {
            if (specType == CValidationSpecType::eLow) {
                ReadVariant(name, specType, low);
            } else if (specType == CValidationSpecType::eHigh) {
                ReadVariant(name, specType, high);
            }
        }
    }
    return low != nullptr || high != nullptr;
}

void CKXSpecificationsHandler::ReadVariant(const CString& name, long specType,
                                           CValidationSpecSet*& out) const {
    long opticalIndex = 0, reporterIndex = 0, classifyIndex = 0, fluidicsIndex = 0;
    m_specDetails->Find(name, specType, opticalIndex, reporterIndex, classifyIndex, fluidicsIndex);

    // The seven ranges are read in the same order MakeSet hands them to the optics constructor.
    COpticsSpecData::Range optics[7];
    COpticalSpecTbl(m_database)
        .Read(opticalIndex, optics[0], optics[1], optics[2], optics[3], optics[4], optics[5],
              optics[6]);
    std::vector<double> expected;
    CReporterSpecData::Range slope, dynamicRange;
    double linearityMin = 0, sensitivityMax = 0, thersholdMax = 0, accuracyMin = 0;
    CReporterSpecTbl(m_database)
        .Read(reporterIndex, expected, slope, dynamicRange, linearityMin, sensitivityMax,
              thersholdMax, accuracyMin);
    std::map<int, double> regions;
    double minDDEfficiency = 0;
    CClassifySpecTbl(m_database).Read(classifyIndex, regions, minDDEfficiency);
    double carryOver = 0;
    CFluidicsSpecTbl(m_database).Read(fluidicsIndex, carryOver);

    // All four reads finish before out is touched, so a read that throws leaves the caller's
    // pointer and its set in place.
    delete out;
    out = nullptr;
    // Any specType other than eLow builds the high classes; GetSpecificationData calls this only
    // for eLow and eHigh.
    if (specType == CValidationSpecType::eLow) {
        out = MakeSet<COpticsLowSpecData, CReporterLowSpecData, CClassifyLowSpecData,
                      CFluidicsLowSpecData, CValidationLowSpecSet>(
            name, optics, expected, slope, dynamicRange, linearityMin, sensitivityMax, thersholdMax,
            accuracyMin, regions, minDDEfficiency, carryOver);
    } else {
        out = MakeSet<COpticsHighSpecData, CReporterHighSpecData, CClassifyHighSpecData,
                      CFluidicsHighSpecData, CValidationHighSpecSet>(
            name, optics, expected, slope, dynamicRange, linearityMin, sensitivityMax, thersholdMax,
            accuracyMin, regions, minDDEfficiency, carryOver);
    }
}

void CKXSpecificationsHandler::GetListOfSpecData(
    std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>>& specs) const {
    // The map is cleared first. Every stored name then gets an entry, even a name without variant
    // rows, whose pair is then two nulls.
    specs.clear();
    std::vector<CString> names;
    m_specifications->GetAllNames(names);
    for (const CString& name : names) {
        CValidationSpecSet* low = nullptr;
        CValidationSpecSet* high = nullptr;
        GetSpecificationData(name, low, high);
        specs[name] = {low, high};
    }
}
