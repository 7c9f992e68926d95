// Judging measurements against a specification.
#include "commands/Judge.h"

#include <memory>
#include <vector>

#include "commands/Measurements.h"
#include "commands/Names.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "specs/BuiltInSpecs.h"

namespace kxv::commands {

namespace {

// The chosen variant of the specification, from the validation database or built in.
std::unique_ptr<CValidationSpecSet> LoadSpecification(const Session& session,
                                                      const JudgeRequest& request) {
    // The two variants of the specification are kept apart until request.target picks one. Either
    // one may be missing.
    std::unique_ptr<CValidationSpecSet> low;
    std::unique_ptr<CValidationSpecSet> high;
    if (request.stored) {
        const std::unique_ptr<CKXVDataManager> database = ReadValidationDatabase(session);
        CValidationSpecSet* storedLow = nullptr;
        CValidationSpecSet* storedHigh = nullptr;
        // The data manager hands back raw pointers, which the unique_ptrs below take over. A null
        // pointer means that variant is absent.
        database->GetSpecificationData(request.spec.c_str(), storedLow, storedHigh);
        low.reset(storedLow);
        high.reset(storedHigh);
        // Both variants null means the database has no specification by that name.
        if (!low && !high) {
            throw UsageError("no specification named \"" + request.spec + "\" in " +
                             session.database);
        }
    } else if (!BuildBuiltInSpec(request.spec.c_str(), low, high)) {
        std::string names;
        for (const CString& name : GetBuiltInSpecNames()) {
            names += (names.empty() ? "" : ", ") + name.str();
        }
        throw UsageError("unknown specification \"" + request.spec + "\" (built in: " + names +
                         ")");
    }
    // Any target other than "low" picks the high variant.
    std::unique_ptr<CValidationSpecSet>& chosen = request.target == "low" ? low : high;
    if (!chosen) {
        throw UsageError("specification \"" + request.spec + "\" has no " + request.target +
                         " target variant");
    }
    // The chosen variant is moved out. The other one is freed on return.
    return std::move(chosen);
}

// The reporter part as a run stores it: without the seventh expected value left unset.
std::unique_ptr<CReporterSpecData> StoredReporterPart(const CReporterSpecData& part) {
    // The work is done on a clone, so the set's own reporter part is left unchanged. Only exactly
    // seven values ending in -1.0 lose the last one; for example, seven values become six. Any
    // other list is kept as it is.
    std::unique_ptr<CReporterSpecData> stored(part.Clone());
    std::vector<double> expected = stored->GetExpected();
    if (expected.size() == 7 && expected.back() == -1.0) {
        expected.pop_back();
        stored->SetExpected(expected);
    }
    return stored;
}

// With no part measured the instrument never passes. Each part that is present must have a
// completed run and must pass its own test. Absent parts are not counted.
bool InstrumentPassed(const JudgeResult& r) {
    if (!r.optics && !r.fluidics && !r.reporter && !r.classify) {
        return false;
    }
    return (!r.optics ||
            (r.optics->GetOpticalRunInfo().GetResult() == COpticalRunInfo::eOpticalCompleted &&
             r.optics->IsResultsPassed())) &&
           (!r.fluidics || (r.fluidics->GetFluidicsRunInfo().GetFluidicsResult() ==
                                CFluidicsRunInfo::eFluidicsCompleted &&
                            r.fluidics->IsCarryOverWithInSpec())) &&
           (!r.reporter ||
            (r.reporter->GetReporterRunInfo().GetResult() == CReporterRunInfo::eReporterCompleted &&
             r.reporter->IsResultsPassed())) &&
           (!r.classify ||
            (r.classify->GetClassifyRunInfo().GetResult() == CClassifyRunInfo::eClassifyCompleted &&
             r.classify->IsResultsPassed()));
}

}  // namespace

JudgeResult Judge(const Session& session, const JudgeRequest& request) {
    CheckName("specification name", request.spec);
    const Measurements measurements = ReadMeasurements(request.file);
    const std::unique_ptr<CValidationSpecSet> set = LoadSpecification(session, request);
    // The classify regions of the file are checked against the specification before any part is
    // judged, so a mismatch fails before any result is built.
    CheckClassifyRegions(measurements, *set->GetClassifySpecData(), request.file);
    const std::unique_ptr<CReporterSpecData> reporterSpec =
        StoredReporterPart(*set->GetReporterSpecData());

    JudgeResult result;
    result.specification = set->GetSpecName().str();
    result.target = CValidationSpecType::GetSpecTypeString(set->GetSpecSetType()).str();
    if (measurements.optics) {
        result.optics.emplace(*set->GetOpticsSpecData(), *measurements.optics);
    }
    if (measurements.fluidics) {
        result.fluidics.emplace(*set->GetFluidicsSpecData(), *measurements.fluidics);
    }
    if (measurements.reporter) {
        // The reporter is judged against the trimmed copy from StoredReporterPart, not against the
        // set's own part.
        result.reporter.emplace(*reporterSpec, *measurements.reporter);
    }
    if (measurements.classify) {
        result.classify.emplace(*set->GetClassifySpecData(), *measurements.classify);
    }
    result.passed = InstrumentPassed(result);
    return result;
}

}  // namespace kxv::commands
