// The hash-and-displace layout: whatever the key set, every key is found in exactly its own
// slot, and near misses of stored keys are not found.

#include "asset-table/table_builder.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace quillon::asset_table {
namespace {

// Produces count distinct keys shaped like "/assets/main-57-Ab3_xYz9.js"; the set drops repeats,
// so the loop runs until count unique keys exist, and a fixed seed gives the same keys on every
// run.
std::vector<std::string> asset_like_keys(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    const char* stems[] = {"/assets/noto-sans-sc-", "/assets/main-", "/assets/geist-", "/"};
    const char* exts[] = {".woff2", ".woff", ".js", ".css", ".png", ".html"};
    std::set<std::string> keys;
    while (keys.size() < count) {
        std::string hash;
        for (int i = 0; i < 8; ++i)
            hash += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"[rng() % 64];
        keys.insert(std::string(stems[rng() % 4]) + std::to_string(rng() % 120) + "-" + hash +
                    exts[rng() % 6]);
    }
    return {keys.begin(), keys.end()};
}

// Every entry gets the same dummy bytes and size 0, so only the keys tell the entries apart.
BuiltTable table_of(const std::vector<std::string>& keys) {
    std::vector<BuiltEntry> entries;
    for (const auto& key : keys)
        entries.push_back({key, {1, 2, 3}, 0});
    auto table = lay_out_table(std::move(entries), {}, {});
    EXPECT_TRUE(table) << table.message();
    return std::move(table).value();
}

// Five near misses of a key: for "/a.js" they are "/a.jr" ('s' ^ 1 is 'r'), "/a.jsx", "/a.js" plus
// a NUL byte, "/a.j" and "a.js".
std::vector<std::string> near_misses(const std::string& key) {
    std::string last_changed = key;
    last_changed.back() = static_cast<char>(last_changed.back() ^ 1);
    return {last_changed, key + "x", key + '\0', key.substr(0, key.size() - 1), key.substr(1)};
}

class PerfectHashLayout : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PerfectHashLayout, EveryKeyInItsOwnSlotAndNearMissesAbsent) {
    // The key count doubles as the seed, so each parameter has its own fixed key set.
    const auto keys = asset_like_keys(GetParam(), static_cast<unsigned>(GetParam()));
    const std::set<std::string> key_set(keys.begin(), keys.end());
    const BuiltTable built = table_of(keys);
    const BuiltTableView view(built);
    const auto& table = view.table();

    ASSERT_EQ(table.entries().size(), keys.size());
    // One displacement per five keys, rounded up: 5 keys give 1, 6 give 2, 212 give 43.
    EXPECT_EQ(table.displacements().size(), (keys.size() + 4) / 5);
    for (std::size_t slot = 0; slot < table.entries().size(); ++slot) {
        const auto& stored = table.entries()[slot];
        EXPECT_EQ(table.find(stored.key), &stored) << stored.key;
        for (const auto& miss : near_misses(std::string(stored.key))) {
            // A near miss that happens to be another stored key is rightly found, so it is not
            // checked.
            if (key_set.contains(miss))
                continue;
            EXPECT_EQ(table.find(miss), nullptr) << miss;
        }
    }
    std::set<std::string> iterated;
    for (const auto& stored : table.entries())
        iterated.insert(std::string(stored.key));
    EXPECT_EQ(iterated, key_set);
}

// 1 and 5 fill one displacement pair, 6 opens a second, 212 is the size of a full build.
INSTANTIATE_TEST_SUITE_P(KeyCounts, PerfectHashLayout, ::testing::Values(1, 2, 5, 6, 7, 212, 1000));

// With no entries and no digests, every lookup misses and digests_for is empty.
TEST(PerfectHashLayout, EmptyTableAnswersNothing) {
    const BuiltTable built = table_of({});
    const BuiltTableView view(built);
    EXPECT_EQ(view.table().find("/index.html"), nullptr);
    EXPECT_EQ(view.table().find(""), nullptr);
    EXPECT_FALSE(view.table().get("/index.html"));
    EXPECT_TRUE(view.table().digests_for("/index.html").empty());
}

TEST(PerfectHashLayout, DuplicateKeysAreRefused) {
    auto table = lay_out_table({{"/a", {1}, 1}, {"/a", {2}, 1}}, {}, {});
    ASSERT_FALSE(table);
    EXPECT_NE(table.message().find("duplicate key"), std::string::npos);
}

TEST(PerfectHashLayout, SameInputsGiveTheSameTable) {
    const auto keys = asset_like_keys(212, 7);
    // Layout is deterministic: two builds from the same keys agree on hash_key and on the key in
    // every slot.
    const BuiltTable a = table_of(keys), b = table_of(keys);
    EXPECT_EQ(a.hash_key, b.hash_key);
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        EXPECT_EQ(a.entries[i].key, b.entries[i].key);
}

} // namespace
} // namespace quillon::asset_table
