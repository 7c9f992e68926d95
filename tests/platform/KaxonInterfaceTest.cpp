/*
 * Tests how CKaxonInterface picks the database password. The KXV_DB_PASSWORD setting wins;
 * otherwise a random key is created once in a file under the XDG config folder and then reused.
 * The fixture gives each test its own empty config folder, so the key file starts out absent. The
 * tests cover the file's permissions, its error cases and the modes of the folders it creates.
 */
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
        // The process id and test name keep folders of parallel runs and of other tests apart.
        m_dir = fs::temp_directory_path() /
                ("kxv-key-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        // Cleared so that the key file path is used unless a test sets the variable.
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
    // The file must be readable and writable by its owner only.
    EXPECT_EQ(first.GetLength(), 64);
    struct stat info {};
    ASSERT_EQ(stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(CKaxonInterface::GetNewKXDatabasePassword(), first);

    fs::remove_all(m_dir);
    // With the folder gone, a fresh random key is made, so it differs from the first.
    EXPECT_NE(CKaxonInterface::GetNewKXDatabasePassword(), first);
    EXPECT_EQ(fs::directory_iterator(KeyFile().parent_path())->path(), KeyFile());  // no leftovers
}

TEST_F(KaxonInterfaceTest, EmptyKeyFileIsAnErrorNotAnEmptyPassword) {
    fs::create_directories(KeyFile().parent_path());
    std::ofstream(KeyFile()) << "\n";
    EXPECT_THROW(CKaxonInterface::GetNewKXDatabasePassword(), _com_error);
}

TEST_F(KaxonInterfaceTest, AKeyFileOthersCanReadIsRefusedAndLeftAsItIs) {
    const CString key = CKaxonInterface::GetNewKXDatabasePassword();
    // Each of these modes lets group or others read the file. Each call must fail, name the file,
    // suggest the chmod command, and leave the mode as it was.
    for (const mode_t mode : {0640, 0604, 0644, 0660}) {
        ASSERT_EQ(chmod(KeyFile().c_str(), mode), 0);
        try {
            CKaxonInterface::GetNewKXDatabasePassword();
            ADD_FAILURE() << std::oct << mode;
        } catch (const _com_error& error) {
            const std::string text = error.ErrorMessage().str();
            EXPECT_NE(text.find(KeyFile().string()), std::string::npos) << text;
            EXPECT_NE(text.find("chmod 600 " + KeyFile().string()), std::string::npos) << text;
        }
        struct stat info {};
        ASSERT_EQ(stat(KeyFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode);
    }
    // Owner-only modes pass, read-only included, and return the same key.
    for (const mode_t mode : {0600, 0400}) {
        ASSERT_EQ(chmod(KeyFile().c_str(), mode), 0);
        EXPECT_EQ(CKaxonInterface::GetNewKXDatabasePassword(), key) << std::oct << mode;
    }
}

TEST_F(KaxonInterfaceTest, FoldersItMakesArePrivateWhateverTheUmask) {
    // Mask 0277 would even strip the owner's write bit, so a folder created with default modes
    // would not end up 0700.
    for (const mode_t mask : {0000, 0022, 0277}) {
        fs::remove_all(m_dir);
        const mode_t saved = umask(mask);
        bool made = false;
        try {
            // Errors are caught, so a failure shows up as made being false and the umask is still
            // restored.
            made = !CKaxonInterface::GetNewKXDatabasePassword().IsEmpty();
        } catch (const _com_error&) {
        }
        // Restored before any ASSERT can return early, so the changed mask never leaks into later
        // tests.
        umask(saved);
        EXPECT_TRUE(made);
        for (const fs::path& folder : {m_dir, KeyFile().parent_path()}) {
            struct stat info {};
            ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << folder << " umask " << std::oct << mask;
        }
    }
}
