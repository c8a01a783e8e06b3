// The table compiled into the program: the built front-end and the shell's page scripts.

#include "asset-table/policy_digest.h"
#include "asset-table/source_files.h"
#include "assets/asset_table.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace quillon::assets {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedAssets, HoldsEveryFileOfTheFrontEndBuild) {
    const auto& table = embedded_assets();
    // QUILLON_FRONTEND_BUILT comes from the build; when it is false the table must be empty and
    // the rest of the test is skipped.
    if (!QUILLON_FRONTEND_BUILT) {
        EXPECT_TRUE(table.entries().empty());
        GTEST_SKIP() << "the front-end was not built (no web/package.json, or "
                        "QUILLON_WEB_BUILD=OFF): the table is empty";
    }
    auto files = asset_table::read_folder(QUILLON_FRONTEND_DIR);
    ASSERT_TRUE(files) << files.message();
    // Equal counts, plus every file on disk being found below, mean the table holds exactly the
    // build's files and nothing extra.
    ASSERT_EQ(table.entries().size(), files->size());
    for (const auto& entry : table.entries())
        EXPECT_EQ(table.find(entry.key), &entry) << entry.key;
    for (const auto& file : *files) {
        const auto read = table.get(file.key);
        ASSERT_TRUE(read) << file.key;
        EXPECT_EQ(*read, file.bytes) << file.key;
    }
    const auto index = table.get("/index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(std::string(index->begin(), index->end()).find("<html"), std::string::npos);
    for (const char* key : {"/recording.html", "/icon.png", "/icon-transparent.png"})
        EXPECT_NE(table.find(key), nullptr) << key;
}

TEST(EmbeddedAssets, DigestsCoverTheShellsPageScripts) {
    // The expected digests follow the order in which read_files_with_extension returns the
    // scripts, and digests_for must give that same list for a page and for a key that is not a
    // page.
    auto scripts = asset_table::read_files_with_extension(
        fs::path(QUILLON_SOURCE_DIR) / "src/shell/page", ".js");
    ASSERT_TRUE(scripts) << scripts.message();
    std::vector<PolicyDigest> expected;
    std::vector<std::string> sources;
    for (const auto& script : *scripts)
        sources.push_back(asset_table::sha256_hash_source(script.bytes));
    for (const auto& source : sources)
        expected.push_back({DigestKind::Script, source});
    const auto& table = embedded_assets();
    EXPECT_EQ(table.digests_for("/index.html"), expected);
    EXPECT_EQ(table.digests_for("/assets/not-a-page.js"), expected);
}

} // namespace
} // namespace quillon::assets
