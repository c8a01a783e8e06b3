// A table made by the generator itself from data/frontend and data/page-scripts, compiled in
// as the program's own table is.

#include "assets/asset_table.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace quillon::testing {
// Every test below reads the generated fixture table through this declaration.
const assets::AssetTable& fixture_assets();
}

namespace quillon::assets {
namespace {

namespace fs = std::filesystem;
const fs::path kFrontend = fs::path(QUILLON_TEST_DATA_DIR) / "frontend";

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Expected in the order of the script names noted beside each one.
const std::vector<PolicyDigest> kPageScriptDigests{
    {DigestKind::Script, "'sha256-OEIplMQxtokFs/iuA6ozXKkJwLJRHkQTClGWS4I/CSE='"}, // a-first.js
    {DigestKind::Script, "'sha256-bIarmtP9utJNFWv5HbSUKLUv01UJoKoDxqoDmyUP2t0='"}, // b-second.js
};

TEST(FixtureTable, EveryFileIsAnEntryThatReadsBackExactly) {
    const auto& table = testing::fixture_assets();
    std::set<std::string> on_disk;
    for (const auto& item : fs::recursive_directory_iterator(kFrontend)) {
        if (!item.is_regular_file())
            continue;
        // Keys are the path relative to kFrontend with forward slashes and one leading slash, so
        // kFrontend/assets/a.js becomes "/assets/a.js" on every platform.
        const std::string key = "/" + fs::relative(item.path(), kFrontend).generic_string();
        on_disk.insert(key);
        const auto read = table.get(key);
        ASSERT_TRUE(read) << key;
        EXPECT_EQ(*read, file_bytes(item.path())) << key;
    }
    std::set<std::string> in_table;
    for (const auto& entry : table.entries())
        EXPECT_TRUE(in_table.insert(std::string(entry.key)).second) << entry.key;
    // Comparing both sets rules out missing files and extra entries alike.
    EXPECT_EQ(in_table, on_disk);
}

TEST(FixtureTable, IndexPageAndTheKeysThatMustMissIt) {
    const auto& table = testing::fixture_assets();
    EXPECT_EQ(table.get("/index.html"), file_bytes(kFrontend / "index.html"));
    // Lookup is an exact match: a missing or doubled slash, a changed case, an extra or missing
    // character, the bare root and the empty key all miss.
    for (const char* miss : {"index.html", "/index.htm", "/index.htmlx", "/index.htmL",
                             "//index.html", "/INDEX.html", "/", ""})
        EXPECT_FALSE(table.get(miss)) << miss;
}

TEST(FixtureTable, StreamsAreCompressed) {
    const auto& table = testing::fixture_assets();
    const auto* script = table.find("/assets/main-Fx1tUre5.js");
    ASSERT_NE(script, nullptr);
    // The stored stream must be under a quarter of the file's size on disk.
    EXPECT_LT(script->stored.size() * 4, fs::file_size(kFrontend / "assets/main-Fx1tUre5.js"));
}

TEST(FixtureTable, DigestsAreThePageScriptsForPagesAndOtherKeysAlike) {
    const auto& table = testing::fixture_assets();
    EXPECT_EQ(
        std::vector<PolicyDigest>(table.global_digests().begin(), table.global_digests().end()),
        kPageScriptDigests);
    for (const char* key :
         {"/index.html", "/recording.html", "/assets/main-Fx1tUre5.js", "/not-in-the-table", ""})
        EXPECT_EQ(table.digests_for(key), kPageScriptDigests) << key;
    for (const auto& digest : table.global_digests())
        EXPECT_EQ(digest.source.size(), 53u);
}

TEST(FixtureTable, PageDigestTableHoldsThePages) {
    const auto& pages = testing::fixture_assets().page_digests();
    std::set<std::string> keys;
    for (const auto& page : pages.entries) {
        keys.insert(std::string(page.key));
        // The pages carry no digests of their own in this table.
        EXPECT_TRUE(page.digests.empty());
        EXPECT_EQ(perfect_hash_find(testing::fixture_assets().hash_key(), pages.displacements,
                                    pages.entries, page.key),
                  &page);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"/index.html", "/recording.html"}));
    // Two pages fit in one displacement, as (2 + 4) / 5 = 1 under the one-per-five rule checked in
    // the perfect hash test.
    EXPECT_EQ(pages.displacements.size(), 1u);
}

} // namespace
} // namespace quillon::assets
