// The xlsx package reader behind template loading: any file either opens or is refused with a
// CExcelException. What opens can be read cell by cell, changed, saved, and the saved file
// opens again with the same sheets.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "platform/excel/CException.h"
#include "platform/excel/XlsxPackage.h"

using kxv::xlsx::XlsxPackage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = kxv::fuzz::ScratchFolder() + "/input.xltx";
    const std::string output = kxv::fuzz::ScratchFolder() + "/output.xlsx";
    kxv::fuzz::WriteWholeFile(input, kxv::fuzz::AsText(data, size));
    std::unique_ptr<XlsxPackage> package;
    try {
        package = XlsxPackage::Open(input);
    } catch (const CExcelException&) {
        return 0;
    }
    const int sheets = package->GetWorksheetCount();
    for (int sheet = 0; sheet < sheets; ++sheet) {
        if (package->FindWorksheet(package->GetWorksheetName(sheet)) < 0) {
            std::abort();  // a sheet that cannot be found by its own name
        }
        for (long row = 1; row <= 24; ++row) {
            for (long column = 1; column <= 8; ++column) {
                try {
                    (void)package->GetCell(sheet, row, column).GetText();
                } catch (const CExcelException&) {
                    // a damaged cell is reported as such
                }
            }
        }
    }
    try {
        const std::unique_ptr<XlsxPackage> copy = package->Clone();
        if (sheets > 0) {
            copy->SetCell(0, 2, 2, COleVariant("kxv <&> \"text\""));
            copy->SetCell(0, 3, 3, COleVariant(1.5));
            copy->ClearCells(0, 4, 1, 5, 3);
            copy->ShowOnlyWorksheet(0);
        }
        copy->Save(output);
    } catch (const CExcelException&) {
        return 0;  // a package that holds but cannot take a change says so
    }
    // What was saved opens again: a report the program writes is a file it can read.
    if (XlsxPackage::Open(output)->GetWorksheetCount() != sheets) {
        std::abort();
    }
    return 0;
}
