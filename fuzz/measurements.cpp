// The measurements file reader: any bytes either read as measurements or are refused with a
// UsageError naming the problem. Any other exception, a crash or a sanitizer report is a fault.
#include "commands/Measurements.h"
#include "commands/UsageError.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const kxv::commands::Measurements measurements =
            kxv::commands::ParseMeasurementsText(kxv::fuzz::AsText(data, size), "input");
        (void)measurements;
    } catch (const kxv::commands::UsageError&) {
    }
    return 0;
}
