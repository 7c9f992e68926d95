// The spreadsheet engine against templates written by openpyxl: what it reads, what it writes
// (checked by openpyxl, by LibreOffice and in the zip itself), protection, showing, printing.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/excel/CExcelHelper.h"
#include "platform/excel/XlsxPackage.h"
#include "platform/io/DurableFile.h"
#include "tests/support/CommandOutput.h"

namespace fs = std::filesystem;

namespace {

// Runs the openpyxl helper scripts.
const std::string kPython = "/usr/bin/python3";

std::string SourceFile(const char* name) {
    // Falls back to the current directory when KXV_SOURCE_DIR is unset.
    const char* root = std::getenv("KXV_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/platform/excel/" + name;
}

std::string RunCommand(const std::string& command) {
    // A status of -1 goes unchecked. Any other nonzero status fails the test and shows the command
    // with its output.
    int status = 0;
    const std::string output = kxv::test::CommandOutput(command, &status);
    if (status != -1) {
        EXPECT_EQ(status, 0) << command << "\n" << output;
    }
    return output;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Single quotes keep spaces and shell characters in the path from being interpreted.
std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

// What openpyxl reads from a workbook, by key ("Settings!B1", "active", "Report.protection").
std::map<std::string, std::string> Inspect(const std::string& path) {
    std::map<std::string, std::string> facts;
    std::istringstream lines(
        RunCommand(kPython + " " + Quote(SourceFile("inspect_workbook.py")) + " " + Quote(path)));
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=', so a value may itself hold '='. A line with no '=' maps to
        // itself, since npos + 1 wraps to 0.
        const size_t equals = line.find('=');
        facts[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return facts;
}

// Splits at '|'; getline drops an empty last field, so "a|b|" gives two fields.
std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    std::istringstream in(text);
    std::string field;
    while (std::getline(in, field, '|')) {
        fields.push_back(field);
    }
    return fields;
}

// nullopt covers both an archive that will not open and a missing entry, so an entry that is
// present but empty still yields an empty string.
std::optional<std::string> ZipEntry(const std::string& path, const std::string& name) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> data;
    if (zip_file_t* file = zip_fopen(archive, name.c_str(), 0)) {
        data.emplace();
        char buffer[4096];
        zip_int64_t got = 0;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
            data->append(buffer, static_cast<size_t>(got));
        }
        zip_fclose(file);
    }
    // zip_discard closes the read-only archive without writing anything.
    zip_discard(archive);
    return data;
}

std::string Base64Decode(const std::string& text) {
    std::string bytes(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    // EVP_DecodeBlock counts three bytes for every four characters, padding included, so the
    // number of trailing '=' is subtracted. A 24-character text ending in "==" decodes to 18 bytes
    // and keeps 16; with no '=' nothing is subtracted.
    bytes.resize(static_cast<size_t>(length) - (text.size() - text.find_last_not_of('=') - 1));
    return bytes;
}

// The file format's rule, computed independently of the engine (ASCII passwords).
std::string ExpectedHash(const std::string& password, const std::string& saltBase64, int spin) {
    // The salt bytes come first, then each password character as a UTF-16LE code unit, the byte
    // followed by a zero; this holds only for ASCII.
    std::string input = Base64Decode(saltBase64);
    for (const char ch : password) {
        input += ch;
        input += '\0';
    }
    unsigned char hash[64];
    unsigned size = 0;
    EVP_Digest(input.data(), input.size(), hash, &size, EVP_sha512(), nullptr);
    // Each of the spin rounds hashes the previous 64-byte hash followed by the round number as
    // four little-endian bytes.
    for (int i = 0; i < spin; ++i) {
        unsigned char round[68];
        std::copy(hash, hash + 64, round);
        for (int k = 0; k < 4; ++k) {
            round[64 + k] = static_cast<unsigned char>((i >> (8 * k)) & 0xFF);
        }
        EVP_Digest(round, sizeof round, hash, &size, EVP_sha512(), nullptr);
    }
    // 64 bytes encode to 88 Base64 characters plus a terminating zero, which fits in the 100-byte
    // buffer.
    unsigned char encoded[100];
    const int length = EVP_EncodeBlock(encoded, hash, 64);
    return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(length));
}

void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // Only the owner may read, write and run the script.
    fs::permissions(path, fs::perms::owner_all);
}

class ScopedSetting {
public:
    // Keeps the name pointer, not a copy, so the name must outlive the object; every use here
    // passes a literal. On destruction the old value is restored, or the variable is removed if
    // there was none.
    ScopedSetting(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedSetting() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ExcelEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held through a pointer so it is created and deleted exactly with the suite. mkdtemp
        // fills in the XXXXXX inside the string's own buffer.
        s_fixtures = new std::string(fs::temp_directory_path() / "kxv-excel-fixtures-XXXXXX");
        ASSERT_NE(mkdtemp(s_fixtures->data()), nullptr);
        // The Python script writes both templates once per suite, and all tests share them.
        RunCommand(kPython + " " + Quote(SourceFile("make_fixtures.py")) + " " +
                   Quote(*s_fixtures + "/report.xltx") + " " + Quote(*s_fixtures + "/legacy.xltx"));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*s_fixtures);
        delete s_fixtures;
    }
    void SetUp() override {
        // Each test gets its own folder, which TearDown removes with everything in it.
        m_dir = fs::temp_directory_path() / "kxv-excel-test-XXXXXX";
        ASSERT_NE(mkdtemp(m_dir.data()), nullptr);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string Template() { return *s_fixtures + "/report.xltx"; }
    static std::string LegacyTemplate() { return *s_fixtures + "/legacy.xltx"; }

    // The helper builds the workbook from the given template, which defaults to Template().
    _Workbook Open(const std::string& path = Template()) {
        _Workbook workbook;
        m_excel.CreateWorkbookFromTemplate(workbook, path.c_str());
        return workbook;
    }
    // Sheet, row and column are all counted from 1.
    COleVariant Cell(_Workbook& workbook, long sheet, long row, long column) {
        _Worksheet worksheet = workbook.GetWorksheets().GetItem(COleVariant(sheet));
        COleVariant value;
        m_excel.GetCellValue(worksheet, row, column, value);
        return value;
    }
    // Saves through the report folder, as showing a report does.
    std::string Save(const char* name) {
        // The setting is restored when Save returns, after MakeVisible has already saved.
        const ScopedSetting folder("KXV_REPORT_DIR", m_dir + "/reports");
        m_excel.SetReportName(name);
        // An empty sink keeps MakeVisible's message quiet.
        m_excel.SetMessageSink([](const CString&) {});
        m_excel.MakeVisible();
        return m_excel.GetSavedPath().str();
    }

    static std::string* s_fixtures;
    std::string m_dir;
    CExcelHelper m_excel;
};

std::string* ExcelEngineTest::s_fixtures = nullptr;

TEST_F(ExcelEngineTest, ReadsSharedInlineAndNumberCells) {
    _Workbook workbook = Open();
    EXPECT_EQ(workbook.GetWorksheets().GetCount(), 3);
    EXPECT_EQ(Cell(workbook, 1, 1, 2), COleVariant("KXM_VRT4_SIGNATURE"));
    EXPECT_EQ(Cell(workbook, 1, 2, 2), COleVariant("Rich text"));  // runs joined, phonetic out
    EXPECT_EQ(Cell(workbook, 1, 3, 2), COleVariant("inline text"));
    EXPECT_EQ(Cell(workbook, 1, 4, 2), COleVariant(2.0));
    EXPECT_EQ(Cell(workbook, 1, 5, 2), COleVariant(3.25));
    EXPECT_TRUE(Cell(workbook, 1, 6, 2).IsEmpty());
    // A cell far outside the used range reads as empty.
    EXPECT_TRUE(Cell(workbook, 1, 100, 30).IsEmpty());
    EXPECT_EQ(Cell(workbook, 3, 1, 1), COleVariant("NOTES SECRET"));
}

// The shipped templates hold formulas whose cached value is written empty ("<v></v>"): such a
// cell has no value yet, it is not a damaged number.
TEST_F(ExcelEngineTest, AFormulaWithAnEmptyCachedValueReadsAsEmpty) {
    // Unlike SourceFile, this needs KXV_SOURCE_DIR to be set.
    const std::string shipped =
        std::string(std::getenv("KXV_SOURCE_DIR")) + "/templates/KXValidation3_Report.xltx";
    _Workbook workbook = Open(shipped);
    EXPECT_TRUE(Cell(workbook, 2, 3, 2).IsEmpty());
}

TEST_F(ExcelEngineTest, WritesEachVariantTypeThatOpenpyxlReadsBack) {
    _Workbook workbook = Open();
    // Two rows by four columns. ExportToSheet at {1, 3} puts element (r, c) at row 1 + r, column 3
    // + c, so (1, 2) lands in E2.
    COleSafeArray values(2, 4);
    values.PutElement(0, 0, COleVariant(" new text\nline 2"));  // over the bold "old" in C1
    values.PutElement(0, 1, COleVariant(612.5));
    values.PutElement(0, 2, COleVariant(-1L));
    values.PutElement(0, 3, COleVariant(short{1}));
    values.PutElement(1, 0, COleVariant(COleDateTime(2024, 5, 1, 12, 30, 0)));  // C2: date style
    values.PutElement(1, 1, COleVariant(static_cast<unsigned char>(0)));        // D2: "0.000"
    values.PutElement(1, 2, COleVariant(0.1));
    values.PutElement(1, 3, COleVariant(true));
    m_excel.ExportToSheet(workbook, 1, {1, 3}, values);
    // The text holds XML special characters that must come back unchanged.
    m_excel.ExportToSheet(workbook, 2, {3, 1}, CString("Operator <A&B>"));

    // The engine reads its own writing...
    EXPECT_EQ(Cell(workbook, 1, 1, 3), COleVariant(" new text\nline 2"));
    // The date cell is compared by its serial through GetNumber.
    EXPECT_EQ(Cell(workbook, 1, 2, 3).GetNumber(),
              COleVariant(COleDateTime(2024, 5, 1, 12, 30, 0)).GetNumber());
    // ...and so does openpyxl, with the template's formats kept.
    const auto facts = Inspect(Save("variants"));
    // Each value is a type code, the value as openpyxl prints it, the number format, and a last
    // flag that is True only for C1, the template's bold cell. B1 is an untouched control.
    const std::map<std::string, std::string> expected = {
        {"Settings!C1", "s|' new text\\nline 2'|General|True"},
        {"Settings!D1", "n|612.5|General|False"},
        {"Settings!E1", "n|-1|General|False"},
        {"Settings!F1", "n|1|General|False"},
        {"Settings!C2", "d|datetime.datetime(2024, 5, 1, 12, 30)|yyyy-mm-dd|False"},
        {"Settings!D2", "n|0|0.000|False"},
        {"Settings!E2", "n|0.1|General|False"},
        {"Settings!F2", "b|True|General|False"},
        {"Report!A3", "s|'Operator <A&B>'|General|False"},
        {"Settings!B1", "s|'KXM_VRT4_SIGNATURE'|General|False"},
    };
    for (const auto& [cell, value] : expected) {
        // A missing cell shows as "(missing)" instead of throwing from at().
        EXPECT_EQ(facts.count(cell) ? facts.at(cell) : "(missing)", value) << cell;
    }
}

TEST_F(ExcelEngineTest, ClearsRangesButKeepsFormats) {
    _Workbook workbook = Open();
    _Worksheet settings = workbook.GetWorksheets().GetItem(COleVariant("Settings"));
    // Ranges are given once as two corner cells and once as one A1 text.
    settings.GetRange(COleVariant("C1"), COleVariant("D2")).ClearContents();
    settings.GetRange(COleVariant("B4:B4")).ClearContents();
    // An empty element of an exported block clears its cell too.
    COleSafeArray block(1, 2);
    block.PutElement(0, 1, COleVariant(9.0));
    // Element (0, 0) is left empty, so A5 is cleared while B5 gets 9.
    m_excel.ExportToSheet(workbook, 1, {5, 1}, block);

    for (const auto& [row, column] : {std::pair{1, 3}, {1, 4}, {2, 3}, {2, 4}, {4, 2}}) {
        EXPECT_TRUE(Cell(workbook, 1, row, column).IsEmpty()) << row << "," << column;
    }
    EXPECT_EQ(Cell(workbook, 1, 3, 3), COleVariant(7.0));  // outside the range
    EXPECT_EQ(Cell(workbook, 1, 5, 2), COleVariant(9.0));
    const auto facts = Inspect(Save("cleared"));
    // C1 stays listed with no value but keeps its bold flag, D1 is no longer listed at all, and D2
    // keeps its number format.
    EXPECT_EQ(facts.at("Settings!C1"), "n|None|General|True");
    EXPECT_EQ(facts.at("Settings!D2"), "n|None|0.000|False");
    EXPECT_EQ(facts.count("Settings!D1"), 0u);
    EXPECT_EQ(facts.at("Settings!B3"), "s|'inline text'|General|False");
}

TEST_F(ExcelEngineTest, CountsFindsAndActivatesWorksheets) {
    _Workbook workbook = Open();
    Worksheets sheets = workbook.GetWorksheets();
    EXPECT_EQ(sheets.GetCount(), 3);
    EXPECT_EQ(sheets.GetItem(COleVariant(2L)).GetName(), "Report");
    // Names match without regard to case; indices run from 1 to 3.
    EXPECT_EQ(sheets.GetItem(COleVariant("notes")).GetName(), "Notes");
    // Index 0, index 4, a non-integer number, an unknown name and an empty variant are each
    // refused.
    for (const COleVariant& bad : {COleVariant(0L), COleVariant(4L), COleVariant(-1.0),
                                   COleVariant("Nowhere"), COleVariant()}) {
        EXPECT_THROW(sheets.GetItem(bad), CExcelException);
    }
    // A reference with the digit first is not a valid A1 reference.
    EXPECT_THROW(sheets.GetItem(COleVariant(1L)).GetRange(COleVariant("1A")), CExcelException);
    m_excel.ActivateWorksheet(workbook, 2);
    EXPECT_EQ(Inspect(Save("active")).at("active"), "Report");
}

TEST_F(ExcelEngineTest, ProtectsWithAVerifiableSha512Hash) {
    _Workbook workbook = Open();
    _Worksheet report = workbook.GetWorksheets().GetItem(COleVariant(2L));
    workbook.Protect(COleVariant("Wb-Secret"));
    report.Protect(COleVariant("Sheet-Secret"));

    // A protected sheet refuses writes, except to cells formatted as unlocked.
    COleSafeArray one(1, 1);
    one.PutElement(0, 0, COleVariant(1.0));
    EXPECT_THROW(m_excel.AddDataToWorksheet(report, one, 1, 1, false, false), CExcelException);
    EXPECT_THROW(report.GetRange(COleVariant("A1")).ClearContents(), CExcelException);
    m_excel.AddDataToWorksheet(report, one, 5, 3, false, false);

    const auto facts = Inspect(Save("protected"));
    // The sheet fields by position are: 0 the protected flag, 3 the algorithm, 4 the hash, 5 the
    // salt and 6 the spin count. The workbook's six fields carry the same items one place earlier
    // from the algorithm on.
    const auto sheet = Fields(facts.at("Report.protection"));
    ASSERT_EQ(sheet.size(), 7u);
    EXPECT_EQ(sheet[0], "True");
    EXPECT_EQ(sheet[3], "SHA-512");
    // The hash is recomputed from the salt and spin count held in the file, so any salt and count
    // pass as long as the hash follows the rule.
    EXPECT_EQ(sheet[4], ExpectedHash("Sheet-Secret", sheet[5], std::stoi(sheet[6])));
    EXPECT_GE(std::stoi(sheet[6]), 1000);
    const auto book = Fields(facts.at("workbook.protection"));
    ASSERT_EQ(book.size(), 6u);
    EXPECT_EQ(book[0], "True");
    EXPECT_EQ(book[2], "SHA-512");
    EXPECT_EQ(book[3], ExpectedHash("Wb-Secret", book[4], std::stoi(book[5])));
    EXPECT_EQ(Fields(facts.at("Settings.protection"))[0], "False");
}

TEST_F(ExcelEngineTest, UnprotectsOnlyWithThePassword) {
    // Our own hashed protection, and the 16-bit legacy hash that openpyxl writes.
    struct Case {
        const char* name;
        std::string path;
        std::string password;
        bool protectFirst;
    };
    // The first case protects with a non-ASCII password itself. The legacy template arrives
    // already protected, so that case skips protecting.
    for (const Case& c : {Case{"sha512", Template(), "Pa55 wörd", true},
                          Case{"legacy", LegacyTemplate(), "legacy", false}}) {
        SCOPED_TRACE(c.name);
        _Workbook workbook = Open(c.path);
        _Worksheet report = workbook.GetWorksheets().GetItem(COleVariant(2L));
        if (c.protectFirst) {
            workbook.Protect(COleVariant(c.password.c_str()));
            report.Protect(COleVariant(c.password.c_str()));
        }
        EXPECT_THROW(workbook.Unprotect(COleVariant("wrong")), CExcelException);
        // An empty variant is refused like a wrong password.
        EXPECT_THROW(report.Unprotect(COleVariant()), CExcelException);
        workbook.Unprotect(COleVariant(c.password.c_str()));
        report.Unprotect(COleVariant(c.password.c_str()));
        m_excel.ExportToSheet(workbook, 2, {1, 1}, CString("written"));
        const auto facts = Inspect(Save(c.name));
        EXPECT_EQ(Fields(facts.at("Report.protection"))[0], "False");
        // Once unprotected, the workbook carries no protection element at all.
        EXPECT_EQ(facts.count("workbook.protection"), 0u);
        EXPECT_EQ(facts.at("Report!A1"), "s|'written'|General|False");
    }
}

TEST_F(ExcelEngineTest, SavesAWorkbookThatRecalculatesAndKeepsForeignParts) {
    _Workbook workbook = Open();
    const std::string saved = Save("saved");
    // The file lands inside the reports folder that Save sets in KXV_REPORT_DIR.
    EXPECT_EQ(fs::path(saved).parent_path(), fs::path(m_dir + "/reports"));

    pugi::xml_document types;
    ASSERT_TRUE(types.load_string(ZipEntry(saved, "[Content_Types].xml").value().c_str()));
    const pugi::xml_node main =
        types.document_element().find_child_by_attribute("PartName", "/xl/workbook.xml");
    // The main part is declared as a workbook, not a template.
    EXPECT_STREQ(main.attribute("ContentType").value(),
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    // The calculation chain is gone from the content types, from the archive and from the workbook
    // relationships.
    EXPECT_FALSE(types.document_element().find_child_by_attribute("PartName", "/xl/calcChain.xml"));
    EXPECT_FALSE(ZipEntry(saved, "xl/calcChain.xml"));
    EXPECT_EQ(ZipEntry(saved, "xl/_rels/workbook.xml.rels").value().find("calcChain"),
              std::string::npos);

    // Parts the engine does not edit are carried over byte for byte.
    EXPECT_EQ(ZipEntry(saved, "customXml/item1.xml"), ZipEntry(Template(), "customXml/item1.xml"));
    EXPECT_EQ(ZipEntry(saved, "xl/sharedStrings.xml"),
              ZipEntry(Template(), "xl/sharedStrings.xml"));

    pugi::xml_document sheet;
    ASSERT_TRUE(sheet.load_string(ZipEntry(saved, "xl/worksheets/sheet2.xml").value().c_str()));
    // B2 keeps its formula but has no cached value, and fullCalcOnLoad asks the reader to
    // recompute when the file opens.
    const pugi::xml_node formula = sheet.select_node("//c[@r='B2']").node();
    EXPECT_STREQ(formula.child_value("f"), "Settings!B4*2");
    EXPECT_FALSE(formula.child("v"));
    pugi::xml_document book;
    ASSERT_TRUE(book.load_string(ZipEntry(saved, "xl/workbook.xml").value().c_str()));
    EXPECT_TRUE(book.document_element().child("calcPr").attribute("fullCalcOnLoad").as_bool());

    // The saved workbook opens again as well as the template did.
    _Workbook again = Open(saved);
    EXPECT_EQ(Cell(again, 1, 1, 2), COleVariant("KXM_VRT4_SIGNATURE"));
    EXPECT_TRUE(Cell(again, 2, 2, 2).IsEmpty());  // no stale result
}

TEST_F(ExcelEngineTest, AFailingWriteLeavesThePreviousFileOrNone) {
    using kxv::io::ArmWriteFault;
    // Works on the package layer directly, without the helper.
    const std::unique_ptr<kxv::xlsx::XlsxPackage> package =
        kxv::xlsx::XlsxPackage::Open(Template());
    const std::string path = m_dir + "/report.xlsx";
    package->Save(path);
    const std::string before = ReadFile(path);
    // Text that compresses badly, so that the file takes several writes.
    unsigned state = 1;
    for (long row = 1; row <= 1000; ++row) {
        std::string text;
        for (int i = 0; i < 40; ++i) {
            // Each step of the state picks one of 90 characters from '!' on: 40 characters per
            // row, for 1000 rows in column 3 of sheet 1.
            state = state * 1103515245u + 12345u;
            text += static_cast<char>('!' + (state >> 16) % 90);
        }
        package->SetCell(1, row, 3, COleVariant(text.c_str()));
    }
    // With 0 armed, the save is expected to finish while its writes are counted, which gives the
    // number of writes that can be made to fail.
    ArmWriteFault(0);
    package->Save(m_dir + "/counted.xlsx");
    const long writes = kxv::io::WritesSinceArmed();
    ASSERT_GT(writes, 1);
    for (long k = 1; k <= writes; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) + " fails");
        // Each save gets its own arming, so replacing an existing file and creating a new one both
        // fail at write k.
        ArmWriteFault(k);
        EXPECT_THROW(package->Save(path), CExcelException);
        ArmWriteFault(k);
        EXPECT_THROW(package->Save(m_dir + "/new.xlsx"), CExcelException);
        ArmWriteFault(0);
        // After a failed replace, the earlier file keeps its exact bytes.
        EXPECT_EQ(ReadFile(path), before);
        // No temporary is left: the folder holds what it held before.
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
            names.insert(entry.path().filename().string());
        }
        // new.xlsx must not exist after any of its failed saves.
        EXPECT_EQ(names, (std::set<std::string>{"report.xlsx", "counted.xlsx"}));
    }
    package->Save(path);
    // A save with no fault armed writes the edits, and the reopened file's last edited row
    // matches.
    EXPECT_EQ(kxv::xlsx::XlsxPackage::Open(path)->GetCell(1, 1000, 3),
              package->GetCell(1, 1000, 3));
}

TEST_F(ExcelEngineTest, ShowingSavesUnderTheRunNameAndOpensTheViewer) {
    _Workbook workbook = Open();
    std::vector<CString> messages;
    m_excel.SetMessageSink([&](const CString& text) { messages.push_back(text); });

    // Without a viewer: the default folder, and the path is reported.
    const ScopedSetting home("HOME", m_dir);
    m_excel.SetReportName("Run 2024-05-01T12:00:00Z");
    m_excel.MakeVisible();
    const fs::path first = m_excel.GetSavedPath().str();
    // The report name is kept as given, colons included, with .xlsx appended.
    EXPECT_EQ(first, fs::path(m_dir) / "Documents/KX Validation Reports" /
                         "Run 2024-05-01T12:00:00Z.xlsx");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].Find(first.c_str()), -1);

    // With a viewer: it gets the path; an earlier report of the same name is kept.
    const std::string seen = m_dir + "/seen";
    WriteScript(m_dir + "/viewer", "printf '%s' \"$1\" > '" + seen + "'");
    const ScopedSetting viewer("KXV_SPREADSHEET_VIEWER", m_dir + "/viewer");
    // The name is already taken, so the second save adds " (2)" and leaves the first file in
    // place.
    m_excel.MakeVisible();
    const fs::path second = m_excel.GetSavedPath().str();
    EXPECT_EQ(second.filename(), "Run 2024-05-01T12:00:00Z (2).xlsx");
    EXPECT_TRUE(fs::exists(first));
    // Polls up to 100 × 50 ms for the viewer to run. The shell creates the file at the redirection
    // before printf writes, so there is one more 50 ms wait before reading.
    for (int i = 0; i < 100 && !fs::exists(seen); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(seen);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), second.string());

    const ScopedSetting missing("KXV_SPREADSHEET_VIEWER", m_dir + "/no-such-viewer");
    // A viewer setting that points at no program makes showing fail.
    EXPECT_THROW(m_excel.MakeVisible(), CExcelException);
}

TEST_F(ExcelEngineTest, PrintsOnlyTheReportSheetWithFreshResults) {
    _Workbook workbook = Open();
    COleSafeArray value(1, 1);
    value.PutElement(0, 0, COleVariant(21L));
    // 21 in Settings!B4 makes Report!B2 equal 42 through its formula.
    m_excel.ExportToSheet(workbook, 1, {4, 2}, value);  // Report!B2 = Settings!B4 * 2
    m_excel.ExportToSheet(workbook, 2, {3, 1}, CString("Operator Jane"));
    m_excel.ActivateWorksheet(workbook, 2);

    // The print command gets the PDF path as one argument, whatever the report is called.
    const std::string printed = m_dir + "/printed.pdf";
    WriteScript(m_dir + "/print", "cp \"$1\" '" + printed + "'");
    const ScopedSetting command("KXV_PRINT_COMMAND", m_dir + "/print");
    // The quotes, dollar sign and semicolon in the name must not reach the shell as syntax.
    m_excel.SetReportName("Run 'A' $HOME; x");
    // With true the print command runs as well; the next test passes false.
    m_excel.SetPdfOutput((m_dir + "/kept.pdf").c_str(), true);
    m_excel.PrintWorksheet(workbook, 2);

    ASSERT_TRUE(fs::exists(printed));
    std::ifstream a(printed, std::ios::binary), b(m_dir + "/kept.pdf", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
    // Reads the printed PDF's text with pdftotext.
    const std::string text = RunCommand("pdftotext " + Quote(printed) + " -");
    EXPECT_NE(text.find("REPORT TITLE"), std::string::npos) << text;
    EXPECT_NE(text.find("Operator Jane"), std::string::npos) << text;
    // 42 shows that B2 was recalculated from the new B4. The Notes text and the Settings signature
    // must be absent, so only the Report sheet was printed.
    EXPECT_NE(text.find("42"), std::string::npos) << text;
    EXPECT_EQ(text.find("999"), std::string::npos) << text;
    EXPECT_EQ(text.find("NOTES SECRET"), std::string::npos) << text;
    EXPECT_EQ(text.find("KXM_VRT4_SIGNATURE"), std::string::npos) << text;
    // Printing worked on a copy: the workbook itself still shows every sheet.
    EXPECT_EQ(Inspect(Save("after print")).at("sheets"), "Settings,Report,Notes");
}

TEST_F(ExcelEngineTest, KeepsThePdfWithoutPrintingAndReportsAFailingPrintCommand) {
    _Workbook workbook = Open();
    // The print command is false, which always exits with failure.
    const ScopedSetting command("KXV_PRINT_COMMAND", "false");
    const std::string kept = m_dir + "/only.pdf";
    // With false only the PDF is made, and the failing command is never reached.
    m_excel.SetPdfOutput(kept.c_str(), false);
    m_excel.PrintWorksheet(workbook, 2);
    EXPECT_GT(fs::file_size(kept), 0u);

    // An empty PDF path with printing on runs the failing command, which must surface as an
    // exception; sheet 4 does not exist.
    m_excel.SetPdfOutput("", true);
    EXPECT_THROW(m_excel.PrintWorksheet(workbook, 2), CExcelException);
    EXPECT_THROW(m_excel.PrintWorksheet(workbook, 4), CExcelException);
}

TEST_F(ExcelEngineTest, ABadTemplateIsAClearFailure) {
    // Four bad inputs: a missing file, plain text, an empty file, and a real zip holding none of a
    // workbook's parts.
    std::ofstream(m_dir + "/text.xltx") << "not a zip at all";
    std::ofstream(m_dir + "/empty.xltx");
    int error = 0;
    zip_t* archive = zip_open((m_dir + "/other.xltx").c_str(), ZIP_CREATE, &error);
    // A last argument of 0 tells libzip not to free the literal buffer; zip_close writes the
    // archive.
    zip_file_add(archive, "readme.txt", zip_source_buffer(archive, "hi", 2, 0), 0);
    zip_close(archive);
    for (const char* name : {"missing.xltx", "text.xltx", "empty.xltx", "other.xltx"}) {
        _Workbook workbook;
        try {
            m_excel.CreateWorkbookFromTemplate(workbook, (m_dir + "/" + name).c_str());
            ADD_FAILURE() << name << " opened";
        } catch (const CExcelException& e) {
            // Each failure must carry a non-empty message and leave the workbook closed, so any
            // later use throws.
            EXPECT_NE(std::string(e.what()), "") << name;
        }
        EXPECT_FALSE(workbook.IsOpen()) << name;
        EXPECT_THROW(workbook.GetWorksheets(), CExcelException);
    }
}

TEST_F(ExcelEngineTest, HelperBasics) {
    EXPECT_TRUE(m_excel.LaunchExcel(false));
    EXPECT_TRUE(m_excel.Creator());
    // SetInteractive returns the setting it replaced: 1 at first, then the 0 just set.
    EXPECT_EQ(m_excel.SetInteractive(0), 1);
    EXPECT_EQ(m_excel.SetInteractive(1), 0);
    // Row comes first and column second: (3, 2) is B3, column 27 is AA, and 16384 is XFD, the
    // format's last column; row 0 is refused.
    EXPECT_EQ(CExcelHelper::ConvertToRangeA1StyleIdentifier(3, 2), "B3");
    EXPECT_EQ(CExcelHelper::ConvertToRangeA1StyleIdentifier(1, 26), "Z1");
    EXPECT_EQ(CExcelHelper::ConvertToRangeA1StyleIdentifier(10, 27), "AA10");
    EXPECT_EQ(CExcelHelper::ConvertToRangeA1StyleIdentifier(1, 16384), "XFD1");
    EXPECT_THROW(CExcelHelper::ConvertToRangeA1StyleIdentifier(0, 2), CExcelException);

    CString shown;
    m_excel.SetMessageSink([&](const CString& text) { shown = text; });
    CExcelException error("Invalid Excel template file!");
    // The text reaches the message sink and IDOK comes back.
    EXPECT_EQ(m_excel.ShowExceptionError(error, 16), CExcelHelper::IDOK);
    EXPECT_EQ(shown, "Invalid Excel template file!");

    _Workbook workbook = Open();
    // Closing without saving leaves nothing for MakeVisible to show and no saved path.
    m_excel.CloseWorkbook(workbook, false);
    EXPECT_FALSE(workbook.IsOpen());
    m_excel.MakeVisible();  // nothing left to show
    EXPECT_TRUE(m_excel.GetSavedPath().IsEmpty());

    const ScopedSetting folder("KXV_REPORT_DIR", m_dir);
    workbook = Open();
    m_excel.SetReportName("closed");
    // Closing with saving writes under KXV_REPORT_DIR with the report name; B4 holds the
    // template's 2, as ReadsSharedInlineAndNumberCells reads it.
    m_excel.CloseWorkbook(workbook, true);
    EXPECT_EQ(m_excel.GetSavedPath(), (m_dir + "/closed.xlsx").c_str());
    EXPECT_EQ(Inspect(m_dir + "/closed.xlsx").at("Settings!B4"), "n|2|General|False");
}

// What a report sets on its sheet's page besides cells: hidden rows, the print area and the
// footer; and the text cells it looks for its own marks in.
TEST_F(ExcelEngineTest, HidesRowsSetsPrintAreaAndFooterAndListsTextCells) {
    _Workbook workbook = Open();
    _Worksheet report = workbook.GetWorksheets().GetItem(COleVariant(2L));
    m_excel.ExportToSheet(workbook, 2, {7, 3}, CString("{mark}"));
    bool found = false;
    // Every listed text cell has text, and the written mark must be among them.
    for (const kxv::xlsx::TextCell& cell : report.GetTextCells()) {
        found = found || (cell.row == 7 && cell.column == 3 && cell.text == "{mark}");
        EXPECT_NE(cell.text, "");
    }
    EXPECT_TRUE(found);

    long firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    // A sheet with no print area reports false.
    EXPECT_FALSE(report.GetPrintArea(firstRow, firstColumn, lastRow, lastColumn));
    // The arguments are first row, first column, last row, last column.
    report.SetPrintArea(1, 1, 250, 6);
    ASSERT_TRUE(report.GetPrintArea(firstRow, firstColumn, lastRow, lastColumn));
    EXPECT_EQ(std::vector<long>({firstRow, firstColumn, lastRow, lastColumn}),
              std::vector<long>({1, 1, 250, 6}));
    report.SetPrintArea(2, 1, 300, 4);  // replaced, not added
    report.SetRowHidden(5, true);       // a row without cells
    report.SetRowHidden(2, true);       // a row with cells
    report.SetRowHidden(9, true);
    report.SetRowHidden(9, false);
    report.SetFooter("&LKX Validation 4.0.0&RPage &P of &N");
    EXPECT_EQ(report.GetFooter(), "&LKX Validation 4.0.0&RPage &P of &N");

    const auto facts = Inspect(Save("page"));
    // Rows 2 to 300 and columns 1 to 4 appear as $A$2:$D$300.
    EXPECT_NE(facts.at("Report.print_area").find("$A$2:$D$300"), std::string::npos)
        << facts.at("Report.print_area");
    // Row 9 was hidden and then shown again, so only rows 2 and 5 stay hidden, listed in ascending
    // order.
    EXPECT_EQ(facts.at("Report.hidden_rows"), "2,5");
    // &L and &R start the left and right sections. openpyxl reports left, center and right, and
    // the center is None.
    EXPECT_EQ(facts.at("Report.footer"), "KX Validation 4.0.0|None|Page &P of &N");
    EXPECT_EQ(facts.count("Report!B2"), 1u);  // the hidden row keeps its cells
}

// Whether the process has ended: gone, or a zombie that nobody has reaped yet.
bool Ended(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        // A missing stat file means the process is gone.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        // The state letter follows ") " after the command name; rfind skips any ')' inside that
        // name.
        const size_t paren = line.rfind(')');
        if (paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z') {
            return true;
        }
        // Polls up to 100 × 20 ms, two seconds in all, before giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// LibreOffice gets a time limit: a hung one is stopped with every process it started, the
// failure names the setting, and one progress line told the operator it was at work.
TEST_F(ExcelEngineTest, AHungRendererIsStoppedAtItsTimeLimit) {
    const std::string bin = m_dir + "/bin";
    fs::create_directories(bin);
    const std::string child = m_dir + "/child.pid";
    // The fake soffice starts a long sleep in the background, records its pid and waits, so
    // stopping only the script would leave the sleep running.
    WriteScript(bin + "/soffice", "sleep 300 & echo $! > '" + child + "'; wait");
    // The folder goes first on PATH, so this soffice is found before any other.
    const ScopedSetting path("PATH", bin + ":" + std::getenv("PATH"));
    const ScopedSetting limit("KXV_SOFFICE_TIMEOUT", "2");
    _Workbook workbook = Open();
    m_excel.SetPdfOutput((m_dir + "/never.pdf").c_str(), false);

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
        m_excel.PrintWorksheet(workbook, 2);
    } catch (const CExcelException& e) {
        message = e.what();
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    const std::string progress = testing::internal::GetCapturedStderr();
    // The message must name the limit and the setting. Under 10 seconds shows the 2-second limit
    // was kept, with room to spare.
    EXPECT_NE(message.find("within 2 seconds"), std::string::npos) << message;
    EXPECT_NE(message.find("KXV_SOFFICE_TIMEOUT"), std::string::npos) << message;
    EXPECT_LT(seconds, 10);
    // Exactly one progress line, ending in an ellipsis.
    EXPECT_EQ(progress, "Rendering PDF with LibreOffice\u2026\n");
    EXPECT_FALSE(fs::exists(m_dir + "/never.pdf"));
    // The renderer's own child went with it.
    std::ifstream in(child);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    EXPECT_TRUE(Ended(pid)) << pid;

    // Zero, negative, non-numeric, fractional and too-large limits each make printing fail.
    for (const char* bad : {"0", "-5", "ten", "1.5", "86401"}) {
        const ScopedSetting setting("KXV_SOFFICE_TIMEOUT", bad);
        EXPECT_THROW(m_excel.PrintWorksheet(workbook, 2), CExcelException) << bad;
    }
}

// A path chosen by the caller is used as it is: its folder is never made.
TEST_F(ExcelEngineTest, SavingAtAPathInAMissingFolderFails) {
    // MakeVisible with nothing open does nothing, as HelperBasics shows, so the throw below comes
    // from the save at the chosen path.
    Open();
    m_excel.SetReportPath((m_dir + "/no-such-folder/report.xlsx").c_str());
    m_excel.SetMessageSink([](const CString&) {});
    EXPECT_THROW(m_excel.MakeVisible(), CExcelException);
    // The failed save does not create the missing folder.
    EXPECT_FALSE(fs::exists(m_dir + "/no-such-folder"));
}

}  // namespace
