// kxv_lab_fixture PATH SERIAL RUNS [FIRST]: writes RUNS full validations of the instrument
// SERIAL into the validation database at PATH (made when missing), one every ten minutes
// from 2026-01-01 plus FIRST runs, with values that drift a little from run to run, as the
// manager stores them. Used by scripts/lab-load to build simulated instruments.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "specs/BuiltInSpecs.h"

int main(int argc, char** argv) {
    // Exit codes: 2 for usage, 1 for a _com_error from the data manager, 0 after all runs are
    // written.
    if (argc < 4) {
        std::fprintf(stderr, "usage: kxv_lab_fixture PATH SERIAL RUNS [FIRST]\n");
        return 2;
    }
    const std::string serial = argv[2];
    // atoi gives 0 for non-numeric text, so a bad RUNS writes nothing and FIRST falls back to 0.
    const int runs = std::atoi(argv[3]);
    const int first = argc > 4 ? std::atoi(argv[4]) : 0;
    try {
        CKXVDataManager manager(argv[1], false, true);
        std::unique_ptr<CValidationSpecSet> low, high;
        // Fills both spec sets; only high feeds the validators below.
        BuildBuiltInSpec("RevE", low, high);
        // The seed is the serial's hash plus FIRST, so the same arguments rerun the same values. A
        // later FIRST starts a new stream rather than continuing the old one.
        std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(serial)) + first);
        std::normal_distribution<double> noise(0.0, 1.0);
        const CKXValidationInputInfo info("Operator", "Unrestricted", false, serial.c_str(), "4.0",
                                          static_cast<CKXValidationInputInfo::enumRP1TargetType>(1),
                                          nullptr);
        // m_dt counts days, and a day holds 144 ten-minute slots, so i / 144.0 places run i; e.g.
        // i = 150 gives 1.0417 days, 00:10 on the second day.
        const COleDateTime start(2026, 1, 1, 0, 0, 0);
        for (int i = first; i < first + runs; ++i) {
            // One input per run is shared by the four result kinds, so their records carry the
            // same time.
            const CValidationInput input(4, info, COleDateTime(start.m_dt + i / 144.0), "9999991",
                                         "RevE", COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
            // Each optical value is its base plus a scaled standard normal draw, e.g. 5600 with a
            // spread of 50; the last two arguments are fixed.
            manager.AddOpticalResults(
                input, COptValidator(
                           *high->GetOpticsSpecData(),
                           COpticalRunInfo(COpticalRunInfo::eOpticalCompleted,
                                           5600 + 50 * noise(random), 3700 + 30 * noise(random),
                                           3900 + 30 * noise(random), 16800 + 200 * noise(random),
                                           4.2 + 0.2 * noise(random), 5.1 + 0.2 * noise(random),
                                           6.3 + 0.2 * noise(random), 612.5, 17000)));
            manager.AddFluidicsResults(
                input,
                CFluidicsValidator(*high->GetFluidicsSpecData(),
                                   CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted,
                                                    612.5, 17000)));
            manager.AddReporterResults(
                input, CRptValidator(
                           *high->GetReporterSpecData(),
                           CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                            {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000)));
            manager.AddClassifyResults(
                input, CClassifyValidator(*high->GetClassifySpecData(),
                                          CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                                           {{1, 96.0 + noise(random)},
                                                            {4, 95.5 + noise(random)},
                                                            {40, 93.1 + noise(random)},
                                                            {54, 92.0 + noise(random)},
                                                            {100, 91.2 + noise(random)}},
                                                           85.0, 612.5, 17000)));
        }
    } catch (const _com_error& e) {
        // Other exception types are not caught here.
        std::fprintf(stderr, "kxv_lab_fixture: %s\n", e.ErrorMessage().str().c_str());
        return 1;
    }
    return 0;
}
