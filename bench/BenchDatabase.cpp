/*
 * Builds the one-run validation database that the results benchmarks copy. WriteFirstRun makes the
 * file through the data manager and adds one passing run of the built-in RevE high target, with
 * optics only or with all four procedures. Fixture's destructor releases its data manager before
 * it deletes the file and its "-wal" and "-shm" companions.
 */
#include "bench/BenchDatabase.h"

#include "specs/BuiltInSpecs.h"

namespace kxv::bench {

Fixture::~Fixture() {
    // The manager goes before its files do, so nothing held through it is still open when they are
    // removed.
    manager.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path.string() + suffix);
    }
}

void WriteFirstRun(const std::filesystem::path& path, bool allProcedures) {
    // The removal leaves this run as the only one in the new database.
    std::filesystem::remove(path);
    CKXVDataManager manager(path.c_str(), false, true);
    std::unique_ptr<CValidationSpecSet> low, high;
    // BuildBuiltInSpec fills both sets; every validator below is built from the high set's spec
    // for its own procedure.
    BuildBuiltInSpec("RevE", low, high);
    const CKXValidationInputInfo info("Operator", "Unrestricted", false, "SN-1", "4.0",
                                      CKXValidationInputInfo::eHighRP1Target, nullptr);
    // One input goes to every procedure, so every row this run writes shares the date-time
    // kFirstRun, which the copies in ResultsBench match on.
    const CValidationInput input(4, info, COleDateTime(kFirstRun), "9999991", "RevE",
                                 COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
    manager.AddOpticalResults(
        input, COptValidator(*high->GetOpticsSpecData(),
                             COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 5600, 3700, 3900,
                                             16800, 4.2, 5.1, 6.3, 612.5, 17000)));
    // Without allProcedures only the optics rows exist, and a caller that needs reporter, classify
    // or fluidics rows gets none.
    if (!allProcedures) {
        return;
    }
    manager.AddReporterResults(
        input,
        CRptValidator(*high->GetReporterSpecData(),
                      CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                       {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000)));
    manager.AddClassifyResults(
        input, CClassifyValidator(
                   *high->GetClassifySpecData(),
                   CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                    {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
                                    85.0, 612.5, 17000)));
    manager.AddFluidicsResults(
        input, CFluidicsValidator(
                   *high->GetFluidicsSpecData(),
                   CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000)));
}

}  // namespace kxv::bench
