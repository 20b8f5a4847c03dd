// Console password hashes: the stored form, checks against it, and inputs the hashing must refuse.
#include "utils/bcrypt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Bcrypt, HashIsVersion2aCost10WithAFreshSalt) {
    auto a = utils::BcryptHash("correct horse");
    auto b = utils::BcryptHash("correct horse");
    ASSERT_TRUE(a.ok()) << a.error().message;
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a->size(), 60u);
    EXPECT_EQ(a->substr(0, 7), "$2a$10$");
    EXPECT_NE(*a, *b);  // salted
    EXPECT_TRUE(utils::BcryptCheck("correct horse", *a));
    EXPECT_TRUE(utils::BcryptCheck("correct horse", *b));
}

TEST(Bcrypt, ChecksAgainstStoredHashes) {
    const std::string stored = *utils::BcryptHash("s3cret");
    std::string tampered = stored;
    tampered.back() = tampered.back() == 'a' ? 'b' : 'a';
    struct Case {
        const char* name;
        std::string password, hash;
        bool match;
    };
    const Case cases[] = {
        {"same password", "s3cret", stored, true},
        {"other password", "s3cret!", stored, false},
        {"empty password", "", stored, false},
        {"changed hash", "s3cret", tampered, false},
        {"truncated hash", "s3cret", stored.substr(0, 59), false},
        {"not a bcrypt hash", "s3cret", std::string(60, 'x'), false},
        {"empty hash", "s3cret", "", false},
        // A published test vector of the $2a$ variant.
        {"known vector", "U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", true},
        {"NUL byte in the password", std::string("s3cret\0tail", 11), stored, false},
    };
    for (const auto& c : cases) EXPECT_EQ(utils::BcryptCheck(c.password, c.hash), c.match) << c.name;
}

TEST(Bcrypt, RefusesPasswordsTheLibraryWouldCut) {
    // Everything after a NUL byte would be ignored: "a\0b" and "a\0c" would share one hash.
    EXPECT_FALSE(utils::BcryptHash(std::string("a\0b", 3)).ok());
    EXPECT_FALSE(utils::BcryptCheckDummy("anything"));
}

}  // namespace
