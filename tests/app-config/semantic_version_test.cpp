/*
 * Tests SemanticVersion parsing, printing and precedence: exact fields for a plain and a full
 * version, a set of malformed strings that must be refused, and the order of a chain of versions.
 */
#include "app-config/semantic_version.h"

#include <gtest/gtest.h>

namespace quillon::app_config {
namespace {

TEST(SemanticVersion, Parses) {
    auto v = SemanticVersion::parse("0.2.9");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (SemanticVersion{0, 2, 9, "", ""}));
    auto full = SemanticVersion::parse("1.10.0-beta.2+build.7");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (SemanticVersion{1, 10, 0, "beta.2", "build.7"}));
    EXPECT_EQ(full->to_string(), "1.10.0-beta.2+build.7");
}

TEST(SemanticVersion, RefusesMalformedText) {
    // For example, "00.2.9" has a leading zero, "0.2.9-01" has a numeric pre-release identifier
    // with a leading zero, and "0.2.9 " has a trailing space.
    for (const char* bad : {"", "0.2", "0.2.9.1", "v0.2.9", "00.2.9", "0.2.x", "0.2.9-", "0.2.9+",
                            "0.2.9-01", "0.2.9-a..b", "-1.2.3", "0.2.9 "})
        EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
}

TEST(SemanticVersion, Precedence) {
    const char* ascending[] = {"0.2.8",        "0.2.9-alpha",   "0.2.9-alpha.1", "0.2.9-alpha.beta",
                               "0.2.9-beta.2", "0.2.9-beta.11", "0.2.9-rc.1",    "0.2.9",
                               "0.2.10",       "0.10.0",        "1.0.0"};
    // Each neighbouring pair is checked in both directions, which gives ten pairs for eleven
    // entries. "beta.2" < "beta.11" shows that numeric identifiers compare as numbers.
    // "0.2.9-rc.1" < "0.2.9" shows that a pre-release ranks below its release.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = SemanticVersion::parse(ascending[i]);
        auto b = SemanticVersion::parse(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(compare_precedence(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_precedence(*b, *a) > 0);
    }
    // Build metadata plays no part in precedence, so "+a" and "+b" must compare equal.
    auto x = SemanticVersion::parse("0.2.9+a"), y = SemanticVersion::parse("0.2.9+b");
    ASSERT_TRUE(x && y);
    EXPECT_TRUE(compare_precedence(*x, *y) == 0);
}

} // namespace
} // namespace quillon::app_config
