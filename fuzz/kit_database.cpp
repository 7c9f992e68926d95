// The control kit database reader. A file of random bytes, encrypted, never gets past the
// cipher's page check, so each input here is turned into the rows of a real, validly
// encrypted kit database made by the kit set-up; the readers then see every kind of stored
// value: the import of final control numbers with their signatures, and the kit utility's own
// reading of versions, control numbers and specifications.
//
// Input: one row a line, fields split by '|'. A field that is a number in full is stored as a
// number, "~" as NULL, anything else as text.
//   C|number|specification|status|author|approved by|comments|expiration|date|signature
//     a ControlNumber row; signature "sign" stores a valid signature of the row as the
//     readers will see it, any other text is stored as the signature as it stands
//   G|identifier|add password hash|finalize password hash|major|minor|build
//     replaces the GeneralInfo rows by this one (a second G line adds a second row)
//   S|number|signature
//     a KitSignatures row as it stands
// Refusals (runtime_error for a file that is no kit database, _com_error from the engine, the
// utility's 0 for a wrong identity) are answers; anything else is a fault.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kitutility/CVKUControlNumberTbl.h"
#include "kitutility/CValidationKitUtilityMgr.h"
#include "kitutility/ControlKitDatabase.h"
#include "kitutility/KitSignatures.h"
#include "platform/types/ComError.h"
#include "specs/CValidationSpecSet.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    std::string blank;  // a fresh kit database, copied for each input
    std::string work;
    std::unique_ptr<kxv::kit::KitSigningKey> signer;
    kxv::kit::TrustedKitKeys trusted;
};

Fixture& TheFixture() {
    static Fixture* fixture = [] {
        // A raw key spares each open the key derivation; the pages are encrypted all the same.
        setenv("KXV_KIT_DB_PASSWORD",
               "x'6b78762d66757a7a2d6b69742d6461746162617365206b6579206f6620333220'", 1);
        auto* made = new Fixture;
        const std::string& folder = kxv::fuzz::ScratchFolder();
        made->blank = folder + "/blank.mdb";
        made->work = folder + "/kit.mdb";
        kxv::kit::CreateControlKitDatabase(made->blank.c_str(), "add-password",
                                           "finalize-password");
        // The utility's first open adds the specification tables: done once here, not per input.
        { const CValidationKitUtilityMgr seeded(made->blank.c_str(), true); }
        kxv::kit::GenerateKitKeyPair(folder + "/kit.key", folder + "/kit.pub");
        made->signer = std::make_unique<kxv::kit::KitSigningKey>(folder + "/kit.key");
        made->trusted.Add(folder + "/kit.pub");
        return made;
    }();
    return *fixture;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream parts(line);
    while (std::getline(parts, field, '|')) {
        fields.push_back(field);
    }
    return fields;
}

CKXSqlParameter Value(const std::vector<std::string>& fields, size_t index) {
    if (index >= fields.size() || fields[index] == "~") {
        return CKXSqlParameter(std::nan(""));
    }
    const std::string& text = fields[index];
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size()) {
        return CKXSqlParameter(number);
    }
    return CKXSqlParameter(CString(text.c_str()));
}

// Writes the rows; true when the engine took them all (a duplicate key, say, it may refuse).
bool Fill(const std::string& path, const std::string& input) {
    CKXDatabase database;
    database.Open(path.c_str(), "", kxv::kit::GetControlKitDatabasePassword(), true);
    std::vector<CString> toSign;
    bool replacedGeneralInfo = false;
    std::istringstream lines(input);
    std::string line;
    try {
        while (std::getline(lines, line)) {
            const std::vector<std::string> f = Fields(line);
            if (f.empty()) {
                continue;
            }
            if (f[0] == "C") {
                database.ExecuteSqlCommand(
                    "Insert into ControlNumber(Control_Number,Specification_Name,Status,Author,"
                    "ApprovedBy,Comments,Expiration_Date,Date_Time) values(?,?,?,?,?,?,?,?)",
                    {Value(f, 1), Value(f, 2), Value(f, 3), Value(f, 4), Value(f, 5), Value(f, 6),
                     Value(f, 7), Value(f, 8)});
                if (f.size() > 9 && f[9] == "sign") {
                    toSign.push_back(f[1].c_str());
                } else if (f.size() > 9) {
                    kxv::kit::StoreKitSignature(database, f[1].c_str(), f[9]);
                }
            } else if (f[0] == "G") {
                if (!replacedGeneralInfo) {
                    database.ExecuteSqlCommand("Delete * from GeneralInfo");
                    replacedGeneralInfo = true;
                }
                database.ExecuteSqlCommand(
                    "Insert into GeneralInfo(VKUIdentifier,Password_PFAED,Password_PFF,"
                    "Database_Major,Database_Minor,Database_Build) values(?,?,?,?,?,?)",
                    {Value(f, 1), Value(f, 2), Value(f, 3), Value(f, 4), Value(f, 5), Value(f, 6)});
            } else if (f[0] == "S" && f.size() > 2) {
                kxv::kit::StoreKitSignature(database, f[1].c_str(), f[2]);
            }
        }
        for (const CString& number : toSign) {
            CVKUControlNumberData record;
            if (CVKUControlNumberTbl(database).Find(number, record)) {
                kxv::kit::StoreKitSignature(database, number, TheFixture().signer->Sign(record));
            }
        }
    } catch (const _com_error&) {
        return false;
    }
    database.Close();
    return true;
}

void ReadAsInstrument(const std::string& path) {
    try {
        const auto records = kxv::kit::ReadFinalKitRecords(path.c_str(), TheFixture().trusted);
        for (const kxv::kit::CheckedKitRecord& checked : records) {
            if (checked.trusted != checked.problem.empty() ||
                !checked.record.IsFinalizedControlNumber()) {
                std::abort();  // a record trusted with a problem, or a draft offered
            }
        }
    } catch (const std::runtime_error&) {
    } catch (const _com_error&) {
    }
}

void ReadAsKitUtility(const std::string& path) {
    try {
        CValidationKitUtilityMgr kit(path.c_str(), true);
        (void)kit.GetDatabaseVersion();
        (void)kit.IsAnyDraftControlNumberExistsInDB();
        std::vector<CVKUControlNumberData> all;
        kit.GetAllControlNumbersData(all);
        std::vector<CVKUControlNumberData> finals;
        kit.GetFinalizedControlNumberList(finals);
        for (const CVKUControlNumberData& record : all) {
            CVKUControlNumberData again;
            (void)kit.GetControlNumberStatus(record.GetControlNumber());
            (void)kit.GetControlNumberData(record.GetControlNumber(), again);
            CValidationSpecSet* low = nullptr;
            CValidationSpecSet* high = nullptr;
            (void)kit.GetSpecifications(record.GetSpecification(), low, high);
            delete low;
            delete high;
        }
    } catch (int) {
    } catch (const _com_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& fixture = TheFixture();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        fs::remove(fixture.work + suffix, ignored);
    }
    fs::copy_file(fixture.blank, fixture.work);
    if (!Fill(fixture.work, kxv::fuzz::AsText(data, size))) {
        return 0;
    }
    ReadAsInstrument(fixture.work);
    ReadAsKitUtility(fixture.work);
    return 0;
}
