// kxv kit, run as a whole: a control kit database made by init, control numbers taken from
// draft to final with passwords fed on standard input, refusals as exit code 2 with one line,
// and the two reports saved into the report folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "kitutility/ControlKitDatabase.h"
#include "platform/database/KXDatabase.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/KxvProgram.h"

namespace kxv::test {
namespace {

// The add/edit/delete password that Init gives the kit database; ExpectRefusal also checks that
// neither password ever shows up in the program's output.
constexpr char kAdd[] = "add-Secret_1";
// The finalize password; it differs from kAdd because init refuses two equal passwords (see the
// last case at 100).
constexpr char kFinal[] = "final-Secret_2";

// Each test runs the kxv binary once per command through Kxv, against its own kit.mdb path in the
// scratch folder.
class KitCommandTest : public KxvProgramTest {
protected:
    // The environment variables are cleared so the surrounding shell cannot choose the database,
    // the signing key or the viewer, and reports land in scratch/reports. A key pair is made
    // before every test so Finalize always has maker.key to sign with.
    void SetUp() override {
        KxvProgramTest::SetUp();
        m_db = Scratch("kit.mdb");
        setenv("KXV_REPORT_DIR", (m_scratch / "reports").c_str(), 1);
        unsetenv("KXV_SPREADSHEET_VIEWER");
        unsetenv("KXV_KIT_DB");
        unsetenv("KXV_KIT_SIGNING_KEY");
        const Outcome made = Kxv("kit keygen --private " + Scratch("maker.key") + " --public " +
                                 Scratch("maker.pub"));
        // A failed keygen stops the test here, because every later finalize needs maker.key.
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    void TearDown() override {
        unsetenv("KXV_REPORT_DIR");
        KxvProgramTest::TearDown();
    }

    // --kit-db is appended after the subcommand's own arguments, so every kit call goes to m_db.
    // The input string becomes the program's standard input.
    Outcome Kit(const std::string& args, const std::string& input = "") const {
        return Kxv("kit " + args + " --kit-db " + m_db, input);
    }

    // Each password and its confirmation, as typed on a terminal.
    static std::string InitInput(const std::string& add, const std::string& final) {
        // For example, InitInput("a", "b") gives "a\na\nb\nb\n": the add password and its
        // confirmation, then the finalize password and its confirmation.
        return add + "\n" + add + "\n" + final + "\n" + final + "\n";
    }

    void Init() const {
        const Outcome made = Kit("init", InitInput(kAdd, kFinal));
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // Every finalize here signs with maker.key and names the same approver, so only the password
    // decides the outcome.
    Outcome Finalize(const std::string& number, const std::string& password) const {
        return Kit("finalize " + number + " --approved-by 'Cy Checker' --signing-key " +
                       Scratch("maker.key"),
                   password + "\n");
    }

    // The author given here is checked again later through show (181), after an edit has turned
    // the record back into a draft.
    void Add(const std::string& number, const std::string& spec = "RevE") const {
        const Outcome added = Kit("add --number " + number + " --spec " + spec +
                                      " --expires 2031-06-30 --author 'Ann Author'",
                                  std::string(kAdd) + "\n");
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }

    // A database without records lists as an empty JSON array, which 95 and 187 rely on.
    nlohmann::json List() const {
        const Outcome listed = Kit("list --json");
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        return nlohmann::json::parse(listed.out);
    }

    // A refusal must exit with code 2 and print exactly one line on stderr containing the text. It
    // must not echo either password on stdout or stderr.
    static void ExpectRefusal(const Outcome& outcome, const std::string& text) {
        EXPECT_EQ(outcome.exitCode, 2) << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find(text), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        for (const char* password : {kAdd, kFinal}) {
            EXPECT_EQ(outcome.out.find(password), std::string::npos);
            EXPECT_EQ(outcome.err.find(password), std::string::npos);
        }
    }

    std::string m_db;
};

// The second init brings other passwords. It must be refused, and the existing, still empty
// database must stay as it was.
TEST_F(KitCommandTest, InitMakesADatabaseAndNeverReplacesOne) {
    Init();
    // A plain list prints the column heading even when there are no records.
    EXPECT_NE(Kit("list").out.find("Control Number"), std::string::npos);
    ExpectRefusal(Kit("init", InitInput("a", "b")), "exists already");
    EXPECT_TRUE(List().empty());
}

TEST_F(KitCommandTest, InitRefusesMissingEmptyMismatchedOrEqualPasswords) {
    const std::string add(kAdd), final(kFinal);
    // The cases are: only two lines, so no finalize password arrives; an empty add password; an
    // empty finalize password; an add confirmation that differs; and two equal passwords.
    const std::pair<std::string, const char*> cases[] = {
        {add + "\n" + add + "\n", "no password was given"},
        {"\n\n" + final + "\n" + final + "\n", "must not be empty"},
        {add + "\n" + add + "\n\n\n", "must not be empty"},
        {add + "\n" + final + "\n" + final + "\n" + final + "\n", "the two entries differ"},
        {InitInput(add, add), "must differ"},
    };
    for (const auto& [input, refusal] : cases) {
        ExpectRefusal(Kit("init", input), refusal);
    }
    // No refused init leaves a database file behind.
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "kit.mdb"));
    EXPECT_EQ(Kit("init --password x").exitCode, 2);  // passwords never come as options
}

TEST_F(KitCommandTest, PipedInitLinesAreEachPasswordAndItsConfirmation) {
    // Tracing the input "a\na\nb\nb\n": "a" becomes the add password and "b" the finalize
    // password. So finalizing with "a" is refused and finalizing with "b" works.
    ASSERT_EQ(Kit("init", "a\na\nb\nb\n").exitCode, 0);
    // No --author is given, and add still succeeds without one.
    ASSERT_EQ(Kit("add --number K-1 --spec RevE --expires 2031-06-30", "a\n").exitCode, 0);
    ExpectRefusal(Finalize("K-1", "a"), "the password is not accepted");
    EXPECT_EQ(Finalize("K-1", "b").exitCode, 0);
}

// Keygen refuses when either target file exists, even if the other path is free, and then writes
// neither file.
TEST_F(KitCommandTest, KeygenNeverReplacesAFile) {
    const std::string before = ReadAll(m_scratch / "maker.key");
    ExpectRefusal(
        Kxv("kit keygen --private " + Scratch("maker.key") + " --public " + Scratch("new.pub")),
        "cannot create");
    ExpectRefusal(
        Kxv("kit keygen --private " + Scratch("new.key") + " --public " + Scratch("maker.pub")),
        "cannot create");
    EXPECT_EQ(ReadAll(m_scratch / "maker.key"), before);
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "new.pub"));
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "new.key"));
    // The private key file keeps owner read and write only.
    EXPECT_EQ(std::filesystem::status(m_scratch / "maker.key").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(KitCommandTest, DraftToFinalUnderTheRightPasswords) {
    Init();
    Add("K-1");
    ExpectRefusal(Kit("add --number K-2 --spec RevE --expires 2031-06-30", "wrong\n"),
                  "the password is not accepted");
    ExpectRefusal(Kit("add --number K-1 --spec RevE --expires 2031-06-30", std::string(kAdd)),
                  "exists already");
    ExpectRefusal(Kit("add --number K-2 --spec reve --expires 2031-06-30", std::string(kAdd)),
                  "is not a built-in specification");
    // February 30 does not exist, so this is refused as a date even though the format is right.
    ExpectRefusal(Kit("add --number K-2 --spec RevE --expires 2031-02-30", std::string(kAdd)),
                  "is not a date");

    // Finalizing signs: without a key, or without the approver, nothing is done.
    ExpectRefusal(Kit("finalize K-1 --approved-by 'Cy Checker'", std::string(kFinal) + "\n"),
                  "--signing-key");
    ExpectRefusal(Kit("finalize K-1 --approved-by '' --signing-key " + Scratch("maker.key"),
                      std::string(kFinal) + "\n"),
                  "--approved-by");
    ExpectRefusal(Kit("finalize K-1 --approved-by Cy --signing-key " + Scratch("maker.pub"),
                      std::string(kFinal) + "\n"),
                  "is not an Ed25519 private key");
    // The add password cannot finalize, and the record is still a draft afterwards.
    ExpectRefusal(Finalize("K-1", kAdd), "the password is not accepted");
    EXPECT_EQ(List()[0]["status"], "Draft");
    const Outcome finalized = Finalize("K-1", kFinal);
    EXPECT_EQ(finalized.exitCode, 0) << finalized.err;
    EXPECT_NE(finalized.out.find("database version 1.0.002"), std::string::npos) << finalized.out;
    EXPECT_EQ(List()[0]["approved_by"], "Cy Checker");
    // A record that is already final cannot be finalized a second time.
    ExpectRefusal(Finalize("K-1", kFinal), "is final already");

    // A final record: the add/edit/delete password neither edits nor deletes it.
    ExpectRefusal(Kit("edit K-1 --comments again", "wrong\n"), "the password is not accepted");
    ExpectRefusal(Kit("edit K-1 --comments again", std::string(kAdd) + "\n"),
                  "the password is not accepted");
    ExpectRefusal(Kit("delete K-1", std::string(kAdd) + "\n"), "the password is not accepted");
    // The comments are still empty, so none of the refused edits changed the record.
    EXPECT_EQ(List()[0]["comments"], "");
    // The finalize password edits it, and it is a draft again, to be finalized anew.
    const Outcome edited =
        Kit("edit K-1 --comments 'second lot' --number K-1a", std::string(kFinal) + "\n");
    EXPECT_EQ(edited.exitCode, 0) << edited.err;
    EXPECT_NE(edited.out.find("a draft again"), std::string::npos) << edited.out;
    const Outcome shown = Kit("show K-1a --json");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const nlohmann::json record = nlohmann::json::parse(shown.out);
    EXPECT_EQ(record["comments"], "second lot");
    EXPECT_EQ(record["status"], "Draft");
    EXPECT_EQ(record["author"], "Ann Author");
    EXPECT_EQ(record["expires"], "2031-06-30");

    ExpectRefusal(Kit("show K-1"), "no control number \"K-1\"");
    ExpectRefusal(Kit("delete K-1a", "wrong\n"), "the password is not accepted");
    // After the edit the record is a draft again, and the finalize password deletes it.
    EXPECT_EQ(Kit("delete K-1a", std::string(kFinal) + "\n").exitCode, 0);
    EXPECT_TRUE(List().empty());
}

TEST_F(KitCommandTest, RefusesDatabasesThatAreNotControlKitDatabases) {
    ExpectRefusal(Kit("list"), "no control kit database at");
    // Kxv is called directly, so there is no --kit-db here.
    EXPECT_EQ(Kxv("kit list").exitCode, 2);  // no --kit-db and no KXV_KIT_DB

    const std::string path = (m_scratch / "kit.mdb").string();
    // The database is made in-process with the library. Its VKUIdentifier is then overwritten, so
    // the file still opens with the library's file password but fails kxv's identity check.
    kxv::kit::CreateControlKitDatabase(path.c_str(), kAdd, kFinal);
    {
        CKXDatabase database;
        database.Open(path.c_str(), "", kxv::kit::GetControlKitDatabasePassword(), false);
        database.ExecuteSqlCommand("Update GeneralInfo set VKUIdentifier=?", {"VKU-200"});
    }
    ExpectRefusal(Kit("list"), "is not a control kit database");
}

// The text of a PDF (a path quoted for the shell).
std::string PdfText(const std::string& quotedPath) {
    // pdftotext writes the text to standard output because of the "-" argument. The path must
    // already be quoted by the caller.
    return kxv::test::CommandOutput("pdftotext " + quotedPath + " -");
}

TEST_F(KitCommandTest, ReportsAreSavedIntoTheReportFolder) {
    Init();
    // The spec name holds a space, so it is quoted for the shell. specs lists this name as not
    // supported (292), yet add accepts it.
    Add("K-30", "'Spec 3.0'");
    // An insert report is refused while the record is still a draft.
    ExpectRefusal(Kit("insert-report K-30"), "is a draft");
    ASSERT_EQ(Finalize("K-30", kFinal).exitCode, 0);

    const Outcome insert = Kit("insert-report K-30");
    EXPECT_EQ(insert.exitCode, 0) << insert.out << insert.err;
    // The default file name is "Product Insert <number>.xlsx" inside KXV_REPORT_DIR.
    const std::filesystem::path saved = m_scratch / "reports" / "Product Insert K-30.xlsx";
    EXPECT_NE(insert.out.find("The report was saved to " + saved.string()), std::string::npos)
        << insert.out;
    EXPECT_TRUE(std::filesystem::exists(saved));

    const Outcome all = Kit("all-report");
    EXPECT_EQ(all.exitCode, 0) << all.out << all.err;
    EXPECT_NE(all.out.find("KXAllControlNumbers_Report"), std::string::npos) << all.out;

    // Where the caller says, as `kxv report` writes: the workbook, and the report sheet alone
    // as a PDF.
    const Outcome placed = Kit("insert-report K-30 --out " + Scratch("insert.xlsx") + " --pdf " +
                               Scratch("insert.pdf"));
    EXPECT_EQ(placed.exitCode, 0) << placed.out << placed.err;
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "insert.xlsx"));
    const std::string insertText = PdfText(Scratch("insert.pdf"));
    EXPECT_NE(insertText.find("Validation Kit Product Insert"), std::string::npos) << insertText;
    EXPECT_NE(insertText.find("Spec 3.0"), std::string::npos) << insertText;
    EXPECT_EQ(insertText.find("VKU_PRD1_SIGNATURE"), std::string::npos) << insertText;
    const Outcome allPdf = Kit("all-report --pdf " + Scratch("all.pdf"));
    EXPECT_EQ(allPdf.exitCode, 0) << allPdf.out << allPdf.err;
    EXPECT_NE(allPdf.out.find("The report's PDF was saved to"), std::string::npos) << allPdf.out;
    const std::string allText = PdfText(Scratch("all.pdf"));
    EXPECT_NE(allText.find("K-30"), std::string::npos) << allText;
    EXPECT_EQ(allText.find("VKU_ALL1_SIGNATURE"), std::string::npos) << allText;
    // There are three bad targets: an .xls name, a PDF path with no extension, and a folder that
    // does not exist. Only the last one is refused with "does not exist".
    for (const std::string& bad : {" --out " + Scratch("all.xls"), " --pdf " + Scratch("all"),
                                   " --out " + Scratch("missing/all.xlsx")}) {
        ExpectRefusal(Kit("all-report" + bad), bad.find("missing") != std::string::npos
                                                   ? "does not exist"
                                                   : "needs a file name ending in");
    }
    // The refusal does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "missing"));

    // A template folder without the templates: the report fails with the engine's message.
    const Outcome missing = Kit("all-report --template-dir " + Scratch(""));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("KXAllControlNumbers_Report.xltx"), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("was not made"), std::string::npos) << missing.err;
    EXPECT_TRUE(missing.out.empty()) << missing.out;
    const Outcome insertMissing = Kit("insert-report K-30 --template-dir " + Scratch(""));
    EXPECT_EQ(insertMissing.exitCode, 1);
    EXPECT_NE(insertMissing.err.find("was not made"), std::string::npos) << insertMissing.err;
}

TEST_F(KitCommandTest, ANumberAddedMeanwhileByAnotherProcessIsARefusal) {
    Init();
    // The first add has checked that K-9 is free and waits for its password on a pipe while
    // a second process adds K-9.
    const std::string err = (m_scratch / "first.err").string();
    // popen in "w" mode gives this test the child's standard input. The child's stdout is
    // discarded and its stderr goes to first.err for the check at 279.
    FILE* first = popen((std::string("'") + std::getenv("KXV_BIN_DIR") +
                         "/kxv' kit add --number K-9 --spec RevE --expires 2031-06-30 --kit-db " +
                         m_db + " >/dev/null 2>'" + err + "'")
                            .c_str(),
                        "w");
    ASSERT_NE(first, nullptr);
    // The one-second wait is meant to let the first process check that K-9 is free before the
    // second process adds it; the test depends on that timing.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Add("K-9");
    // Only now does the first process get its password, so it must find K-9 taken at its own
    // insert.
    std::fputs((std::string(kAdd) + "\n").c_str(), first);
    // pclose returns the wait status, which WIFEXITED and WEXITSTATUS decode.
    const int status = pclose(first);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << ReadAll(err);
    // The whole of stderr must be this one line, with the "kxv: " prefix.
    EXPECT_EQ(ReadAll(err), "kxv: control number \"K-9\" exists already\n");
    // K-9 exists exactly once.
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(KitCommandTest, SpecsListsTheNamesAKitMayUse) {
    Init();
    const Outcome listed = Kit("specs --json");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const nlohmann::json names = nlohmann::json::parse(listed.out);
    // Six names are expected, with RevE first and supported, and Spec 3.0 last and not supported.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0]["name"], "RevE");
    EXPECT_TRUE(names[0]["supported"].get<bool>());
    EXPECT_EQ(names[5]["name"], "Spec 3.0");
    EXPECT_FALSE(names[5]["supported"].get<bool>());
    // An unknown name is refused in the same way when --gui is given.
    ExpectRefusal(Kit("specs RevX --gui"), "is not a built-in specification");
}

}  // namespace
}  // namespace kxv::test
