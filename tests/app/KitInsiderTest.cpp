// Kits against insiders: an older signed record replayed after a newer one, a revoked key, key
// files others could have replaced, the key that verified an import, and guessing at the kit
// database's passwords.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/KxvProgram.h"

namespace kxv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kAdd[] = "add-Secret_1";
constexpr char kFinal[] = "final-Secret_2";

class KitInsiderTest : public KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        unsetenv("KXV_KIT_DB");
        unsetenv("KXV_KIT_SIGNING_KEY");
        unsetenv("KXV_KIT_LOCKOUT_SECONDS");
        setenv("XDG_CONFIG_HOME", (m_scratch / "config").c_str(), 1);
        m_kit = Scratch("kit.mdb");
        Step("kit keygen --private " + Scratch("maker.key") + " --public " + Scratch("maker.pub"));
        Step("kit init --kit-db " + m_kit,
             std::string(kAdd) + "\n" + kAdd + "\n" + kFinal + "\n" + kFinal + "\n");
        Step("kit add --number K-1 --spec RevE --expires 2099-06-30 --author Ann --kit-db " + m_kit,
             std::string(kAdd) + "\n");
        Finalize("maker.key");
    }

    void Step(const std::string& args, const std::string& input = "") const {
        const Outcome o = Kxv(args, input);
        ASSERT_EQ(o.exitCode, 0) << args << "\n" << o.err;
    }

    void Finalize(const std::string& key) const {
        Step("kit finalize K-1 --approved-by Cy --signing-key " + Scratch(key) + " --kit-db " +
                 m_kit,
             std::string(kFinal) + "\n");
    }

    Outcome Import(const std::string& kit, const std::string& more = "") const {
        return Kxv("controls import " + kit + " --db " + Scratch("validation.mdb") + more);
    }

    fs::path TrustedFolder() const {
        const fs::path folder = m_scratch / "config/kxvalidation/trusted-kit-keys";
        fs::create_directories(folder);
        return folder;
    }

    // The key id as anyone can work it out from the public key file: the first 16 hex digits
    // of the SHA-256 of the raw 32-byte key.
    std::string KeyId(const std::string& pub) const {
        const std::string command = "openssl pkey -pubin -in " + Scratch(pub) +
                                    " -outform DER | tail -c 32 | sha256sum | cut -c1-16";
        std::string id;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[64] = {};
        if (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            id = buffer;
        }
        if (pipe != nullptr) {
            pclose(pipe);
        }
        while (!id.empty() && id.back() == '\n') {
            id.pop_back();
        }
        return id;
    }

    std::string m_kit;
};

TEST_F(KitInsiderTest, AnOlderRecordIsRefusedOnceANewerOneWasSeen) {
    // A copy of the kit as first issued, then K-1 recalled: a shorter date, signed anew.
    fs::copy_file(m_scratch / "kit.mdb", m_scratch / "old.mdb");
    Step("kit edit K-1 --expires 2030-01-31 --kit-db " + m_kit, std::string(kFinal) + "\n");
    Finalize("maker.key");

    // The instrument took the first issue, and has seen the recall since.
    const std::string trust = " --trust " + Scratch("maker.pub");
    Outcome o = Import(Scratch("old.mdb"), trust);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::string audit =
        "audit list --json --action control.import --db " + Scratch("validation.mdb");
    const json imported = json::parse(Kxv(audit).out);
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]["new"]["kit_version"], 1);
    EXPECT_EQ(imported[0]["new"]["kit_key"], KeyId("maker.pub"));
    EXPECT_EQ(imported[0]["new"]["kit_issued"].get<std::string>().size(), 20u);
    o = Import(m_kit, trust);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("skipped K-1: exists already"), std::string::npos) << o.out;

    // The number renamed on the instrument, so the first issue would not be skipped again.
    Step("controls rename K-1 K-1-held --db " + Scratch("validation.mdb"));
    const std::string before = Kxv("controls list --db " + Scratch("validation.mdb")).out;
    o = Import(Scratch("old.mdb"), trust);
    EXPECT_EQ(o.exitCode, 2) << o.out << o.err;
    EXPECT_NE(o.err.find("K-1 of the kit is version 1"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("older than the version 2"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(Kxv("controls list --db " + Scratch("validation.mdb")).out, before);
    EXPECT_EQ(json::parse(Kxv(audit).out).size(), 1u);

    // The newest issue is no older than itself: taken.
    o = Import(m_kit, " --json" + trust);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(json::parse(o.out)["added"][0]["expiration"], "2030-01-31") << o.out;
}

// Each case sets up what the insider did to the trusted keys; the import must come out as
// stated, and nothing is added where it is refused.
struct TrustCase {
    const char* name;
    std::function<std::string()> prepare;  // returns the import's extra options
    int exitCode;
    const char* error;  // a part of the one line on stderr
};

TEST_F(KitInsiderTest, TrustedKeysOthersCouldHaveChangedOrThatWereRevokedAreNotTrusted) {
    const auto copyToFolder = [this](const std::string& file) {
        fs::copy_file(m_scratch / file, TrustedFolder() / file);
    };
    const TrustCase cases[] = {
        {"a group-writable --trust file",
         [this] {
             fs::permissions(m_scratch / "maker.pub", fs::perms::group_write,
                             fs::perm_options::add);
             return " --trust " + Scratch("maker.pub");
         },
         2, "writable by group or others"},
        {"a world-writable key in the folder",
         [&] {
             copyToFolder("maker.pub");
             fs::permissions(TrustedFolder() / "maker.pub", fs::perms::others_write,
                             fs::perm_options::add);
             return std::string();
         },
         2, "writable by group or others"},
        {"a group-writable folder",
         [&] {
             copyToFolder("maker.pub");
             fs::permissions(TrustedFolder(), fs::perms::group_write, fs::perm_options::add);
             return std::string();
         },
         2, "writable by group or others"},
        {"a --trust file that is a symbolic link",
         [this] {
             fs::create_symlink(m_scratch / "maker.pub", m_scratch / "link.pub");
             return " --trust " + Scratch("link.pub");
         },
         2, "symbolic link"},
        {"a symbolic link in the folder",
         [this] {
             fs::create_symlink(m_scratch / "maker.pub", TrustedFolder() / "maker.pub");
             return std::string();
         },
         2, "symbolic link"},
        {"a key file owned by another user",
         [this] {
             if (::chown((m_scratch / "maker.pub").c_str(), 4242, 4242) != 0) {
                 return std::string("skip");
             }
             return " --trust " + Scratch("maker.pub");
         },
         2, "owned by"},
        {"the key revoked by itself, revocation in the folder",
         [&] {
             Step("kit revoke-key --key " + Scratch("maker.pub") + " --out " +
                  Scratch("maker.revoked") + " --signing-key " + Scratch("maker.key"));
             copyToFolder("maker.pub");
             copyToFolder("maker.revoked");
             return std::string();
         },
         3, "which is revoked"},
        {"the key revoked by another trusted key, given with --trust",
         [&] {
             Step("kit keygen --private " + Scratch("other.key") + " --public " +
                  Scratch("other.pub"));
             Step("kit revoke-key --key " + Scratch("maker.pub") + " --out " +
                  Scratch("maker.revoked") + " --signing-key " + Scratch("other.key"));
             copyToFolder("maker.revoked");
             // The folder's revocations hold whatever keys are named on the command line.
             return " --trust " + Scratch("maker.pub") + " --trust " + Scratch("other.pub");
         },
         3, "which is revoked"},
        {"a revocation signed by a key that is not trusted",
         [&] {
             Step("kit keygen --private " + Scratch("other.key") + " --public " +
                  Scratch("other.pub"));
             Step("kit revoke-key --key " + Scratch("maker.pub") + " --out " +
                  Scratch("maker.revoked") + " --signing-key " + Scratch("other.key"));
             copyToFolder("maker.pub");
             copyToFolder("maker.revoked");
             return std::string();
         },
         2, "not signed by a trusted kit key"},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string more = c.prepare();
        if (more == "skip") {
            std::cout << "[ SKIPPED  ] " << c.name << ": files cannot be given away here\n";
            continue;
        }
        const Outcome o = Import(m_kit, more);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out.find("added"), std::string::npos) << o.out;
    }
}

TEST_F(KitInsiderTest, WrongKitPasswordsMakeTheKitDatabaseWaitLongerEachTime) {
    ScopedEnv lockout("KXV_KIT_LOCKOUT_SECONDS", "2");
    const auto add = [this](const std::string& number, const std::string& password) {
        return Kxv(
            "kit add --number " + number + " --spec RevE --expires 2099-06-30 --kit-db " + m_kit,
            password + "\n");
    };
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const Outcome o = add("K-2", "guess" + std::to_string(attempt));
        ASSERT_EQ(o.exitCode, 2) << o.err;
        EXPECT_NE(o.err.find("the password is not accepted"), std::string::npos) << o.err;
    }
    // The right password waits too while the kit database waits.
    Outcome o = add("K-2", kAdd);
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_NE(o.err.find("after 5 wrong passwords"), std::string::npos) << o.err;
    // The finalize password is guarded by the same count.
    o = Kxv("kit delete K-1 --kit-db " + m_kit, std::string(kFinal) + "\n");
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_NE(o.err.find("after 5 wrong passwords"), std::string::npos) << o.err;

    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    // One more wrong one: the wait doubles to four seconds.
    EXPECT_EQ(add("K-2", "guess6").exitCode, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    o = add("K-2", kAdd);
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_NE(o.err.find("after 6 wrong passwords"), std::string::npos) << o.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    o = add("K-2", kAdd);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // A right password starts the count afresh.
    EXPECT_EQ(add("K-3", "guess7").exitCode, 2);
    EXPECT_EQ(add("K-3", kAdd).exitCode, 0);
}

}  // namespace
}  // namespace kxv::test
