#include "platform/utility/CKaxonInterface.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/types/ComError.h"

namespace fs = std::filesystem;

class KaxonInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("kxv-key-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        unsetenv("KXV_DB_PASSWORD");
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("KXV_DB_PASSWORD");
        fs::remove_all(m_dir);
    }
    fs::path KeyFile() const { return m_dir / "kxvalidation" / "db.key"; }

    fs::path m_dir;
};

TEST_F(KaxonInterfaceTest, SettingWins) {
    setenv("KXV_DB_PASSWORD", "from the setting", 1);
    EXPECT_EQ(CKaxonInterface::GetNewKXDatabasePassword(), "from the setting");
    EXPECT_FALSE(fs::exists(KeyFile()));
}

TEST_F(KaxonInterfaceTest, CreatesAPrivateRandomKeyOnceAndKeepsIt) {
    const CString first = CKaxonInterface::GetNewKXDatabasePassword();
    EXPECT_EQ(first.GetLength(), 64);
    struct stat info {};
    ASSERT_EQ(stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(CKaxonInterface::GetNewKXDatabasePassword(), first);

    fs::remove_all(m_dir);
    EXPECT_NE(CKaxonInterface::GetNewKXDatabasePassword(), first);
    EXPECT_EQ(fs::directory_iterator(KeyFile().parent_path())->path(), KeyFile());  // no leftovers
}

TEST_F(KaxonInterfaceTest, EmptyKeyFileIsAnErrorNotAnEmptyPassword) {
    fs::create_directories(KeyFile().parent_path());
    std::ofstream(KeyFile()) << "\n";
    EXPECT_THROW(CKaxonInterface::GetNewKXDatabasePassword(), _com_error);
}
