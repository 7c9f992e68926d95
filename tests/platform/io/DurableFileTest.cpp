// Files written whole, on real folders: what lands at the target, what a planted link or a
// failure leaves, and the temporaries of processes that died.
#include "platform/io/DurableFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace fs = std::filesystem;
using kxv::io::Placing;

namespace {

// Opening a missing file leaves the stream failed, so the iterator range is empty and the result
// is "" rather than an exception.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh folder from mkdtemp, with a world-writable sticky "shared" subfolder that
// holds the target, and a "victim" file beside it, outside "shared", that planted links can point
// to.
class DurableFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template lives in a mutable
        // std::string whose data() is passed; a path's c_str() is const.
        std::string dir = fs::temp_directory_path() / "kxv-io-test-XXXXXX";
        // A null return means no folder was made; the fatal assertion ends SetUp, and the test
        // body does not run.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
        fs::create_directories(m_dir / "shared");
        // Like /tmp: anyone may put a name there.
        fs::permissions(m_dir / "shared", fs::perms::all | fs::perms::sticky_bit);
        // Every case checks that this file still reads "victim", so a write that went through a
        // link to it would show up.
        std::ofstream(m_dir / "victim") << "victim";
    }
    void TearDown() override {
        // Reset to 0 first, so a test that stopped while armed does not leave failing writes for
        // the next one.
        kxv::io::ArmWriteFault(0);
        fs::remove_all(m_dir);
    }

    // The shared folder: each name with its content, or "-> where" for a link, "/" a folder.
    std::map<std::string, std::string> Listing() const {
        std::map<std::string, std::string> names;
        // The listing takes every name in "shared", so stray temporaries make the map comparisons
        // fail.
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir / "shared")) {
            const std::string name = entry.path().filename().string();
            // is_symlink is tested first because is_directory and ReadFile follow links; a link to
            // nothing would otherwise read as an empty file.
            names[name] = entry.is_symlink()     ? "-> " + fs::read_symlink(entry).string()
                          : entry.is_directory() ? "/"
                                                 : ReadFile(entry.path());
        }
        return names;
    }
    std::string Target() const { return (m_dir / "shared" / "t").string(); }

    fs::path m_dir;
};

// Each case sets up the name "t", writes "new" with one Placing, and checks the return value, the
// whole listing of "shared", and that nothing outside it was touched.
TEST_F(DurableFileTest, PutsTheWholeFileInPlaceOrLeavesTheNameThereAlone) {
    const std::string victim = (m_dir / "victim").string();
    const std::string nowhere = (m_dir / "nowhere").string();
    const struct {
        const char* what;
        const char* file;  // at the target before; nullptr: nothing
        const char* link;  // or a link there, to this file in m_dir
        Placing how;
        // The expected return of WriteFile: true when "new" was placed at the target.
        bool placed;
        // The complete expected listing, so it also asserts that no temporary is left behind.
        std::map<std::string, std::string> after;
    } cases[] = {
        {"a new file", nullptr, nullptr, Placing::Replace, true, {{"t", "new"}}},
        {"a new file, kept", nullptr, nullptr, Placing::KeepExisting, true, {{"t", "new"}}},
        {"replaces a file", "old", nullptr, Placing::Replace, true, {{"t", "new"}}},
        {"keeps a file", "old", nullptr, Placing::KeepExisting, false, {{"t", "old"}}},
        {"replaces a link, not its file",
         nullptr,
         "victim",
         Placing::Replace,
         true,
         {{"t", "new"}}},
        {"keeps a link", nullptr, "victim", Placing::KeepExisting, false, {{"t", "-> " + victim}}},
        {"keeps a link to nothing",
         nullptr,
         "nowhere",
         Placing::KeepExisting,
         false,
         {{"t", "-> " + nowhere}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // fs::remove deletes a link itself, not the file it points to, and returns false without
        // throwing when nothing is there, so each case starts from an empty name.
        fs::remove(Target());
        if (c.file != nullptr) {
            std::ofstream(Target()) << c.file;
        }
        if (c.link != nullptr) {
            // The link holds the absolute path m_dir/link, which is why the expected listings read
            // "-> " followed by the full path.
            fs::create_symlink(m_dir / c.link, Target());
        }
        // With KeepExisting even a dangling link counts as an existing name: the expected result
        // is false, and the link is kept as it was.
        EXPECT_EQ(kxv::io::WriteFile(Target(), "new", c.how), c.placed);
        EXPECT_EQ(Listing(), c.after);
        EXPECT_EQ(ReadFile(m_dir / "victim"), "victim");
        // Neither mode may create the file a dangling link points to.
        EXPECT_FALSE(fs::exists(m_dir / "nowhere"));
    }
}

TEST_F(DurableFileTest, AFailureLeavesTheTargetAsItWasAndNoTemporary) {
    // Bytes that take several writes.
    const std::string bytes(100 * 1024, 'x');
    // Armed with 0, the write goes through; the count read back afterwards gives how many write
    // points to try. The side file "counted" lies outside "shared", so Listing never sees it.
    kxv::io::ArmWriteFault(0);
    kxv::io::WriteFile((m_dir / "counted").string(), bytes, Placing::Replace);
    const long writes = kxv::io::WritesSinceArmed();
    // At least two writes are needed, so that some failure happens after part of the data is
    // already down.
    ASSERT_GT(writes, 1);
    std::ofstream(Target()) << "old";
    // For every write position k, in both modes, arming k is expected to make WriteFile throw
    // std::system_error and to leave "t" holding "old", with no temporary beside it.
    for (long k = 1; k <= writes; ++k) {
        for (const Placing how : {Placing::Replace, Placing::KeepExisting}) {
            SCOPED_TRACE("write " + std::to_string(k) + " fails");
            kxv::io::ArmWriteFault(k);
            EXPECT_THROW(kxv::io::WriteFile(Target(), bytes, how), std::system_error);
            // Reset right after the failing call, so nothing later in the round runs armed.
            kxv::io::ArmWriteFault(0);
            EXPECT_EQ(Listing(), (std::map<std::string, std::string>{{"t", "old"}}));
        }
    }

    // The move fails: a folder with something in it is at the target.
    fs::remove(Target());
    // The bytes can be written, but placing fails on the folder; the test expects a throw, the
    // folder kept with "inside" still in it, and no temporary left.
    fs::create_directories(Target() + "/inside");
    EXPECT_THROW(kxv::io::WriteFile(Target(), bytes, Placing::Replace), std::system_error);
    EXPECT_EQ(Listing(), (std::map<std::string, std::string>{{"t", "/"}}));

    // Never placed: a writer that gave up.
    fs::remove_all(Target());
    {
        // DurableFile used directly: Write goes to a temporary, and leaving this scope without
        // placing is expected to delete it, so "shared" ends up empty and no "t" appears.
        kxv::io::DurableFile file(Target());
        file.Write("half");
        EXPECT_TRUE(fs::exists(file.Temporary()));
    }
    EXPECT_TRUE(Listing().empty());
}

TEST_F(DurableFileTest, TheFileHasTheModeAsked) {
    const struct {
        mode_t mode;
        kxv::io::Umask umask;
        mode_t processUmask;
        fs::perms expected;
    } cases[] = {
        {0600, kxv::io::Umask::Applies, 022, fs::perms::owner_read | fs::perms::owner_write},
        {0666, kxv::io::Umask::Applies, 027,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {0644, kxv::io::Umask::Ignored, 077,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::others_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // umask returns the old mask, which is restored right after the call, so later cases and
        // tests run with the process's own umask.
        const mode_t saved = umask(c.processUmask);
        fs::remove(Target());
        // The target is removed first, so KeepExisting always creates the file and its mode comes
        // from this call.
        kxv::io::WriteFile(Target(), "new", Placing::KeepExisting, c.mode, "new", c.umask);
        umask(saved);
        // Compared exactly: for example, 0666 with umask 027 gives 0640, which is owner read and
        // write plus group read, and Ignored keeps 0644 even under 077.
        EXPECT_EQ(fs::status(Target()).permissions(), c.expected);
    }
}

TEST_F(DurableFileTest, TheTemporariesOfProcessesThatDiedGoWithTheNextFile) {
    // A child that exits at once, once reaped, yields a pid that belongs to no running process.
    const pid_t gone = fork();
    if (gone == 0) {
        // _exit, not exit, so the child runs no atexit handlers and flushes no stream buffers
        // copied from the parent.
        _exit(0);
    }
    ASSERT_GT(gone, 0);
    // Reaping matters: until waitpid returns, the pid still exists as a zombie.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = "t.saving-" + std::to_string(gone);
    const std::string alive = "t.saving-" + std::to_string(getpid()) + "-abcdef";
    // Only the dead pid's files for "t" with the tag "saving" are expected to go, the "-journal"
    // companion included; this process's own, another tag, and another name's are expected to
    // stay.
    for (const std::string& name :
         {dead + "-abcdef", dead + "-abcdef-journal", alive, "t.new-" + std::to_string(gone),
          "u.saving-" + std::to_string(gone)}) {
        std::ofstream(m_dir / "shared" / name) << "left";
    }
    kxv::io::WriteFile(Target(), "new", Placing::Replace, 0666, "saving");
    EXPECT_EQ(Listing(), (std::map<std::string, std::string>{
                             {"t", "new"},
                             {alive, "left"},
                             {"t.new-" + std::to_string(gone), "left"},
                             {"u.saving-" + std::to_string(gone), "left"},
                         }));
}

}  // namespace
