// What kxv keeps of its own: the folders it makes for the validation database and its key are
// the owner's alone, and a key file others can read is not used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/KxvProgram.h"

namespace kxv::test {
namespace {

class PrivateFilesTest : public KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        setenv("XDG_DATA_HOME", (m_scratch / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_scratch / "config").c_str(), 1);
    }
    void TearDown() override {
        // CTest gives every test program its own; these were the fixture's.
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        KxvProgramTest::TearDown();
    }
    static mode_t Mode(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }
};

TEST_F(PrivateFilesTest, FirstUseMakesPrivateFoldersAndRefusesAKeyOthersCanRead) {
    const mode_t saved = umask(0);
    const Outcome o = Kxv("validate --yes --user Kim --type optics --measurements " +
                          Source("examples/reve-high-pass.json"));
    umask(saved);
    ASSERT_TRUE(std::filesystem::exists(m_scratch / "data/kxvalidation/KXValidationData.mdb"))
        << o.out << o.err;
    for (const char* folder : {"data", "data/kxvalidation", "config", "config/kxvalidation"}) {
        EXPECT_EQ(Mode(m_scratch / folder), 0700u) << folder;
    }

    const std::filesystem::path key = m_scratch / "config/kxvalidation/db.key";
    ASSERT_EQ(chmod(key.c_str(), 0644), 0);
    const Outcome refused = Kxv("results");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("chmod 600 " + key.string()), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
    EXPECT_EQ(Mode(key), 0644u);
}

}  // namespace
}  // namespace kxv::test
