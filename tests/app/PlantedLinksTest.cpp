// Files written into a folder anyone may write to, as /tmp: a symbolic link another user put
// where a command writes never carries the write to the file it points to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/KxvProgram.h"

namespace {

namespace fs = std::filesystem;
using kxv::test::Outcome;
using kxv::test::ScopedEnv;

using PlantedLinksTest = kxv::test::KxvProgramTest;

TEST_F(PlantedLinksTest, ALinkInASharedFolderNeverLeadsAWriteToItsFile) {
    // Two runs, so that a trend has a baseline.
    const std::string db = " --db " + Scratch("validation.mdb");
    const std::string second = Write("second.json", R"({"optics": {"result": 1,
        "dd_median": 5700, "cl1_median": 3700, "cl2_median": 3900, "rp1_median": 16800,
        "cl1_cv": 4.2, "cl2_cv": 5.1, "rp1_cv": 6.3, "pmt_voltage": 612.5, "rp1_target": 17000}})");
    ASSERT_EQ(Kxv("validate --yes --type optics --measurements " +
                  Source("examples/reve-high-pass.json") + db)
                  .exitCode,
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a run's key is its second
    ASSERT_EQ(Kxv("validate --yes --type optics --measurements " + second + db).exitCode, 0);
    // LibreOffice is found on PATH; this stand-in writes the PDF it would.
    const fs::path bin = m_scratch / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "soffice") << "#!/bin/sh\n"
                                      "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; "
                                      "shift; done\n"
                                      "mkdir -p \"$out\" && echo %PDF-1.4 > \"$out/$(basename "
                                      "\"$1\" .xlsx).pdf\"\n";
    fs::permissions(bin / "soffice", fs::perms::owner_all);
    const ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));

    const fs::path shared = m_scratch / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const fs::path victim = m_scratch / "victim";
    const std::string in = " '" + shared.string() + "/";
    const struct {
        const char* what;
        const char* link;  // the name planted in the shared folder
        std::string args;
        const char* written;  // the file the command writes when it does not refuse
    } cases[] = {
        {"the report's temporary", "r.xlsx.saving", "report --run latest --out" + in + "r.xlsx'",
         "r.xlsx"},
        {"the --pdf target", "r.pdf", "report --run latest --pdf" + in + "r.pdf'", "r.pdf"},
        {"the backup target", "b.mdb", "db backup" + in + "b.mdb'", "b.mdb"},
        {"the --chart target", "c.svg", "trend optics.dd_median --chart" + in + "c.svg'", "c.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(victim) << "victim";
        fs::create_symlink(victim, shared / c.link);

        const Outcome o = Kxv(c.args + db);
        EXPECT_TRUE(kxv::test::ReadAll(victim) == "victim");  // a changed one is not printed
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(shared)) {
            names.insert(entry.path().filename().string());
        }
        if (o.exitCode == 0) {
            // Its own new file, and nothing else beside the planted link.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared / c.written)));
            EXPECT_GT(fs::file_size(shared / c.written), 0u);
            EXPECT_EQ(names, (std::set<std::string>{c.link, c.written}));
        } else {
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
            EXPECT_EQ(o.err.rfind("kxv: ", 0), 0u) << o.err;
            EXPECT_EQ(names, (std::set<std::string>{c.link}));
        }
        fs::remove_all(shared);
        fs::create_directories(shared);
        fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    }
}

}  // namespace
