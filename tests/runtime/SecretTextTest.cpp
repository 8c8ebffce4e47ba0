// Secret text: the bytes it held are overwritten as soon as it changes, its
// pages are locked into RAM, and copies and comparisons behave as text does.
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/Runtime.h"

namespace {

// The bytes at p, up to n, as the object that owns them still holds them.
std::string Bytes(const char* p, std::size_t n) { return std::string(p, n); }

TEST(SecretText, OldBytesAreOverwrittenOnEveryChange) {
    rt::SecretText s("hunter22");
    ASSERT_TRUE(s.data());
    const char* at = s.data();
    s.Assign("abc");  // fits: the same pages, the rest of the old text gone
    ASSERT_EQ(s.data(), at);
    EXPECT_EQ(Bytes(at, 8), std::string("abc\0\0\0\0\0", 8));
    s.Clear();
    EXPECT_EQ(Bytes(at, 8), std::string(8, '\0'));
    EXPECT_TRUE(s.empty());
}

// A page given back is kept for the next secret, wiped: the next one finds
// nothing of the last.
TEST(SecretText, APageGivenBackComesAgainEmpty) {
    const char* at = nullptr;
    {
        rt::SecretText gone("topsecret");
        at = gone.data();
    }
    rt::SecretText next("x");
    ASSERT_EQ(next.data(), at) << "the page was not kept";
    EXPECT_EQ(Bytes(at, 9), std::string("x\0\0\0\0\0\0\0\0", 9));
    EXPECT_TRUE(next.Locked());
}

TEST(SecretText, PagesAreLockedCopiesAreDeepAndMovesLeaveNothing) {
    rt::SecretText s("pass word");
    EXPECT_TRUE(s.Locked()) << "mlock refused: the limit on locked memory is too low here";
    rt::SecretText copy = s;
    EXPECT_NE(copy.data(), s.data());
    EXPECT_EQ(copy, s);
    EXPECT_EQ(copy, "pass word");
    rt::SecretText moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.View(), "pass word");
    // Growing past its pages moves the text and keeps it whole.
    moved.Append(std::string(10000, 'x'));
    EXPECT_EQ(moved.size(), 10009u);
    EXPECT_EQ(moved.View().substr(0, 9), "pass word");
}

TEST(SecretText, SameSecretIsByteEquality) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"", "", true},       {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
        {"ab", "abc", false}, {"", "a", false},     {"Abc", "abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::SameSecret(rt::SecretText(c.a), rt::SecretText(c.b)), c.same) << c.a << " / " << c.b;
}

TEST(SecretText, UCaseIsTheCodePagesUCase) {
    for (const char* text : {"", "abc",
                             "Stra\xC3\x9F"
                             "e",
                             "\xC3\xA9t\xC3\xA9 \xC3\xBF", "\xE2\x82\xAC x"})
        EXPECT_EQ(rt::UCase(rt::SecretText(text)).View(), rt::UCase(std::string(text))) << text;
}

TEST(Wipe, OverwritesTheWholeBufferShortOrLong) {
    for (const std::size_t n : {std::size_t{5}, std::size_t{200}}) {
        std::string s(n, 'p');
        const char* at = s.data();
        const std::size_t capacity = s.capacity();
        rt::Wipe(s);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.data(), at);
        EXPECT_EQ(Bytes(at, capacity), std::string(capacity, '\0')) << n;
    }
}

}  // namespace
