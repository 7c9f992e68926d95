// The kit database made through the API: what is refused before a password is asked, and what
// is refused without making a file.
#include "commands/Kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/UsageError.h"

namespace kxv::commands {
namespace {

namespace fs = std::filesystem;

TEST(KitTest, InitRefusesAPathInUseOrWithoutAFolderBeforeAskingAPassword) {
    const fs::path folder = fs::path(::testing::TempDir()) / "kit-test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "taken.vku") << "kept";
    int asked = 0;
    const auto password = [&asked](const std::string&) {
        ++asked;
        return std::string("horse ") + std::to_string(asked);
    };
    for (const fs::path& path : {folder / "taken.vku", folder / "none" / "kit.vku"}) {
        SCOPED_TRACE(path.string());
        EXPECT_THROW(InitKit(Session(), {path.string(), password}), UsageError);
        EXPECT_EQ(asked, 0);
    }
    EXPECT_FALSE(fs::exists(folder / "none"));

    // One password for both would let the add/edit/delete password finalize: nothing is made.
    const fs::path path = folder / "kit.vku";
    const auto same = [](const std::string&) { return std::string("one horse"); };
    EXPECT_THROW(InitKit(Session(), {path.string(), same}), UsageError);
    EXPECT_FALSE(fs::exists(path));

    const KitInitResult made = InitKit(Session(), {path.string(), password});
    EXPECT_EQ(made.path, path.string());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(ListKit(Session(), {path.string()}).empty());
}

}  // namespace
}  // namespace kxv::commands
