// Kits and secrets through the kxv program: a final control number edited and finalized again,
// expiry dates of kits, commands that only read a read-only kit file, a kit database made in a
// missing folder; and the secrets that must reach neither a started program nor the process
// list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/KxvProgram.h"

namespace kxv::test {
namespace {

constexpr char kAdd[] = "add-Secret_1";
constexpr char kFinal[] = "final-Secret_2";
constexpr char kPgSecret[] = "pg-Secret_5";

// Writes a shell script and gives its owner read, write and run rights (and no one else), so it
// can be put first on PATH or named in a setting.
void WriteScript(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

class KitsTest : public KxvProgramTest {
protected:
    // The steps run in order, and each must exit 0. At the end K-1, K-2 and K-3 are all finalized
    // and signed with maker.key. K-2's expiry was moved into the past before it was signed. K-3
    // was edited after it was signed.
    void SetUp() override {
        KxvProgramTest::SetUp();
        // Clears these settings so the kit database, signing key and viewer come only from the
        // arguments, never from the environment the tests run in.
        unsetenv("KXV_KIT_DB");
        unsetenv("KXV_KIT_SIGNING_KEY");
        unsetenv("KXV_SPREADSHEET_VIEWER");
        // The read-only cases run as another user when this is root, who may write anything.
        ASSERT_EQ(chmod(m_scratch.c_str(), 0755), 0);
        // out is made writable by everyone (0777) so the other user in Run can write its stdout
        // and stderr files there. The kits folder gets its mode per case.
        std::filesystem::create_directories(m_scratch / "kits");
        std::filesystem::create_directories(m_scratch / "out");
        ASSERT_EQ(chmod((m_scratch / "out").c_str(), 0777), 0);
        m_kit = Scratch("kits/kit.mdb");
        // The key pair: maker.key signs in Finalize, and maker.pub is what the import case trusts.
        const Outcome made = Kxv("kit keygen --private " + Scratch("maker.key") + " --public " +
                                 Scratch("maker.pub"));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        Step("kit init", InitInput());
        for (const char* number : {"K-1", "K-2", "K-3"}) {
            Step(std::string("kit add --spec RevE --expires 2099-06-30 --number ") + number,
                 std::string(kAdd) + "\n");
        }
        // K-2 is signed with an expiry that has passed, K-3 is edited after it was finalized.
        Step("kit edit K-2 --expires 2020-01-31", std::string(kAdd) + "\n");
        for (const char* number : {"K-1", "K-2", "K-3"}) {
            Step(Finalize(number), std::string(kFinal) + "\n");
        }
        Step("kit edit K-3 --comments 'second lot'", std::string(kFinal) + "\n");
    }

    // Input for kit init: kAdd twice, then kFinal twice, one per line.
    static std::string InitInput() {
        return std::string(kAdd) + "\n" + kAdd + "\n" + kFinal + "\n" + kFinal + "\n";
    }

    std::string Finalize(const std::string& number) const {
        return "kit finalize " + number + " --approved-by Cy --signing-key " + Scratch("maker.key");
    }

    // kxv with the kit database, unless the arguments name one.
    Outcome Run(const std::string& args, const std::string& input = "",
                bool asOther = false) const {
        // Appends --kit-db only to commands that begin with "kit " and do not name a database
        // already. For example, "kit list" becomes "kit list --kit-db <m_kit>", while "controls
        // import ..." and "kit init --kit-db missing/kit.mdb" stay as given.
        const std::string line =
            args + (args.rfind("kit ", 0) == 0 && args.find("--kit-db") == std::string::npos
                        ? " --kit-db " + m_kit
                        : "");
        // Switches user only when the caller is root, because root ignores the read-only modes.
        // Otherwise the modes already bind the caller and Kxv runs the command with its input.
        if (!asOther || geteuid() != 0) {
            return Kxv(line, input);
        }
        // setpriv runs kxv as uid and gid 65534 with no extra groups. Standard input is /dev/null,
        // so input is dropped on this path. Output goes to files in out/ because it is not
        // captured the way Kxv captures it.
        const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                    std::string(std::getenv("KXV_BIN_DIR")) + "/kxv' " + line +
                                    " >" + Scratch("out/stdout") + " 2>" + Scratch("out/stderr") +
                                    " </dev/null";
        const int status = std::system(command.c_str());
        // A child that did not exit normally, for example one killed by a signal, is reported as
        // exit code -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(m_scratch / "out/stdout"),
                ReadAll(m_scratch / "out/stderr")};
    }

    void Step(const std::string& args, const std::string& input = "") const {
        const Outcome o = Run(args, input);
        // On failure the message holds the command line and kxv's stderr.
        ASSERT_EQ(o.exitCode, 0) << args << "\n" << o.err;
    }

    // Path of the kit database inside the kits folder; the file's and the folder's modes are
    // switched per case.
    std::string m_kit;
};

// Only names are listed, one per line. Comparing the listing before and after a case catches any
// file that was added, removed or renamed, such as a temporary copy, but not changed contents.
std::string Listing(const std::filesystem::path& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names += entry.path().filename().string() + "\n";
    }
    return names;
}

TEST_F(KitsTest, FinalNumbersExpiryReadOnlyFilesAndNewFiles) {
    // Imports into a separate validation database, trusting maker.pub. By the time this case runs,
    // the second case has already signed K-3 anew.
    const std::string import = "controls import " + m_kit + " --trust " + Scratch("maker.pub") +
                               " --db " + Scratch("validation.mdb");
    // The cases run in order and share one kit database. "nor was it added" relies on the K-9 add
    // failing, and "controls list" reads what the import stored.
    const struct {
        const char* what;
        std::string args;
        std::string input;
        bool readOnly;  // the kit file cannot be written by the one who runs the command
        int exitCode;
        std::string says;   // in the output or on stderr
        std::string lacks;  // in neither
    } cases[] = {
        {"a final number that was edited is a draft again", "kit show K-3", "", false, 0, "Draft",
         "Final"},
        {"and is finalized and signed anew", Finalize("K-3"), std::string(kFinal) + "\n", false, 0,
         "Finalized and signed control number K-3", ""},
        {"a new number's expiry must not have passed",
         "kit add --number K-9 --spec RevE --expires 2020-01-31", std::string(kAdd) + "\n", false,
         2, "expiration date 2020-01-31 has passed", ""},
        {"nor was it added", "kit show K-9", "", false, 2, "no control number \"K-9\"", ""},
        {"a signed record that has expired is refused on import", import, "", false, 3,
         "kxv: refused K-2: it expired on 2020-01-31", "added K-2"},
        {"and the signed final numbers are taken",
         "controls list --db " + Scratch("validation.mdb"), "", false, 0, "K-3", "K-2"},
        {"list reads a read-only kit file", "kit list", "", true, 0, "K-3", ""},
        {"show reads it", "kit show K-1", "", true, 0, "Final", ""},
        {"the product insert reads it", "kit insert-report K-1 --out " + Scratch("out/insert.xlsx"),
         "", true, 0, "out/insert.xlsx", ""},
        {"the report of all numbers reads it", "kit all-report --out " + Scratch("out/all.xlsx"),
         "", true, 0, "out/all.xlsx", ""},
        {"specs reads it", "kit specs", "", true, 0, "RevE", ""},
        {"a kit database is never made in a missing folder",
         "kit init --kit-db " + Scratch("missing/kit.mdb"), InitInput(), false, 2,
         "there is no folder " + (m_scratch / "missing").string() + ";", ".new-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With readOnly set, the file is 0444 and the folder 0555, so kxv can neither rewrite the
        // file nor create one beside it. Otherwise 0644 and 0755 allow writes again for the next
        // case.
        ASSERT_EQ(chmod((m_scratch / "kits/kit.mdb").c_str(), c.readOnly ? 0444 : 0644), 0);
        ASSERT_EQ(chmod((m_scratch / "kits").c_str(), c.readOnly ? 0555 : 0755), 0);
        const std::string before = Listing(m_scratch / "kits");
        const Outcome o = Run(c.args, c.input, c.readOnly);
        const std::string said = o.out + o.err;
        EXPECT_EQ(o.exitCode, c.exitCode) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (!c.lacks.empty()) {
            EXPECT_EQ(said.find(c.lacks), std::string::npos) << said;
        }
        // No case, failing ones included, may leave the kits folder changed. kit init must never
        // create the missing folder.
        EXPECT_EQ(Listing(m_scratch / "kits"), before);
        EXPECT_FALSE(std::filesystem::exists(m_scratch / "missing"));
        // The passwords are typed on standard input and must never be echoed in any output.
        for (const char* password : {kAdd, kFinal}) {
            EXPECT_EQ(said.find(password), std::string::npos);
        }
    }
}

using SecretsTest = KxvProgramTest;

TEST_F(SecretsTest, NoSecretReachesAStartedProgramOrTheCommandLine) {
    const std::string db = " --db " + Scratch("validation.mdb");
    // Adds control K-1 and stores one validation run, so "report --run latest" has a run to report
    // on.
    for (const std::string& step :
         {"controls add K-1 --spec RevE --expires 2099-06-30" + db,
          "validate --control K-1 --measurements " + Source("examples/reve-high-pass.json") + db}) {
        const Outcome o = Kxv(step);
        ASSERT_EQ(o.exitCode, 0) << step << "\n" << o.err;
    }
    // LibreOffice is found on PATH, so a stand-in there shows what it is given; it writes the
    // PDF the real one would.
    const std::filesystem::path bin = m_scratch / "bin";
    std::filesystem::create_directories(bin);
    const std::string dumps = m_scratch.string();
    // The soffice script dumps its environment to soffice.env. The loop stops while one argument
    // remains, so $1 ends as the last argument (the spreadsheet), and out holds the value after
    // --outdir. It then writes a file beginning %PDF-1.4, named after the spreadsheet with .xlsx
    // replaced by .pdf.
    WriteScript(bin / "soffice", "env > '" + dumps +
                                     "/soffice.env'\n"
                                     "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; "
                                     "shift; done\n"
                                     "mkdir -p \"$out\" && echo %PDF-1.4 > \"$out/$(basename "
                                     "\"$1\" .xlsx).pdf\"\n");
    WriteScript(bin / "print", "env > '" + dumps + "/print.env'\n");
    // The viewer writes a .new file and renames it, so the polling loop below never reads a
    // half-written viewer.env.
    WriteScript(bin / "viewer", "env > '" + dumps + "/viewer.env.new' && mv '" + dumps +
                                    "/viewer.env.new' '" + dumps + "/viewer.env'\n");
    // bin goes first on PATH so soffice is found there. PGPASSWORD is set in kxv's own
    // environment, and the started programs must not inherit it.
    const ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    const ScopedEnv print("KXV_PRINT_COMMAND", (bin / "print").string());
    const ScopedEnv viewer("KXV_SPREADSHEET_VIEWER", (bin / "viewer").string());
    const ScopedEnv pgPassword("PGPASSWORD", kPgSecret);

    // The same report command is run three times; each case reads the environment file of a
    // different started program.
    const std::string report =
        "report --run latest --print --force --out " + Scratch("run.xlsx") + db;
    const struct {
        const char* what;
        std::string args;
        int exitCode;
        std::string says;     // on stderr
        std::string started;  // the program whose environment is looked at
    } cases[] = {
        {"the office program gets no PGPASSWORD", report, 0, "", "soffice"},
        {"the print command gets none", report, 0, "", "print"},
        {"the spreadsheet viewer gets none", report, 0, "", "viewer"},
        {"an SSL key's password in a URI is refused",
         "server init --server 'postgresql://kxv@labdb/kxvlab?sslpassword=ssl-Secret_6'", 2,
         "carries a password", ""},
        {"and in key=value form",
         "server init --server 'host=labdb sslpassword=ssl-Secret_6 dbname=kxvlab'", 2,
         "carries a password", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the dump first means a file left by an earlier case cannot make this case pass.
        const std::filesystem::path env = m_scratch / (c.started + ".env");
        std::filesystem::remove(env);
        const Outcome o = Kxv(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // stderr has no line when says is empty and exactly one line otherwise.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), c.says.empty() ? 0 : 1) << o.err;
        // Every secret in this file contains "Secret" (pg-Secret_5, ssl-Secret_6), so one search
        // catches any of them.
        EXPECT_EQ((o.out + o.err).find("Secret"), std::string::npos) << o.out << o.err;
        if (c.started.empty()) {
            continue;
        }
        // The viewer is started and not waited for.
        for (int i = 0; i < 100 && !std::filesystem::exists(env); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string seen = ReadAll(env);
        // Finding PATH= shows the dump holds a real environment, so the missing PGPASSWORD means
        // something.
        EXPECT_NE(seen.find("PATH="), std::string::npos) << c.started;
        EXPECT_EQ(seen.find("PGPASSWORD"), std::string::npos) << c.started;
        EXPECT_EQ(seen.find(kPgSecret), std::string::npos) << c.started;
    }
}

}  // namespace
}  // namespace kxv::test
