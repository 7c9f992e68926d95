// The count of a password hash: a test build may lower it for speed, a shipped build never; and
// a stored hash weaker than new ones opens nothing. This file is built twice: into the test
// build's programs, and with the hash code as a shipped build compiles it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "platform/utility/PasswordHash.h"

namespace kxv {
namespace {

// "pbkdf2-sha256$COUNT$SALT$HASH" of password at count, made here as another program would.
CString HashAt(const std::string& password, int count) {
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char hash[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.c_str(), static_cast<int>(password.size()), salt,
                                sizeof salt, count, EVP_sha256(), sizeof hash, hash),
              1);
    static const char digits[] = "0123456789abcdef";
    std::string text = "pbkdf2-sha256$" + std::to_string(count) + "$";
    for (unsigned char byte : salt) {
        text += {digits[byte >> 4], digits[byte & 15]};
    }
    text += "$";
    for (unsigned char byte : hash) {
        text += {digits[byte >> 4], digits[byte & 15]};
    }
    return CString(text);
}

class PasswordHashTest : public testing::Test {
protected:
    void SetUp() override { setenv("KXV_TEST_PASSWORD_ITERATIONS", "1000", 1); }
    void TearDown() override { unsetenv("KXV_TEST_PASSWORD_ITERATIONS"); }
};

TEST_F(PasswordHashTest, OnlyATestBuildLowersTheCount) {
#ifdef KXV_TEST_HOOKS
    EXPECT_EQ(PasswordHashIterations(), 1000);
#else
    EXPECT_EQ(PasswordHashIterations(), 600000);
#endif
}

TEST_F(PasswordHashTest, AStoredHashWeakerThanNewOnesOpensNothing) {
    const int count = PasswordHashIterations();
    EXPECT_TRUE(PasswordHashMatches(HashAt("right password", count), "right password"));
    EXPECT_TRUE(PasswordHashMatches(HashPassword("right password"), "right password"));
    for (int weaker : {1, 999, count - 1}) {
        EXPECT_FALSE(PasswordHashMatches(HashAt("right password", weaker), "right password"))
            << weaker;
    }
}

}  // namespace
}  // namespace kxv
