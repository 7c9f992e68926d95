// The validation databases the benchmarks read: one run written through the data manager,
// which each benchmark then copies into many under other date-times, kept for the program's
// lifetime.
#pragma once

#include <filesystem>
#include <memory>

#include "datamanager/CKXVDataManager.h"

namespace kxv::bench {

// The first run's time, and the step between the copies.
constexpr double kFirstRun = 46000.0;
constexpr double kOneMinute = 1.0 / 1440.0;

// A database and the data manager reading it; the file goes with it.
struct Fixture {
    std::filesystem::path path;
    std::unique_ptr<CKXVDataManager> manager;

    ~Fixture();
};

// Makes a new validation database at path (whatever is there is removed) holding one passing
// run of the built-in RevE high target at kFirstRun: its optics, and with allProcedures also its
// reporter, classify and fluidics results.
void WriteFirstRun(const std::filesystem::path& path, bool allProcedures);

}  // namespace kxv::bench
