// A damaged stored stream reads as a missing entry, never as a short or altered file.

#include "asset-table/brotli_encode.h"
#include "asset-table/table_builder.h"

#include <gtest/gtest.h>

namespace quillon::asset_table {
namespace {

std::vector<std::uint8_t> sample_text() {
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i * 31 % 997) + " of the overlay script\n";
    return {text.begin(), text.end()};
}

TEST(DamagedStream, ReadsAsMissing) {
    const auto plain = sample_text();
    auto whole = brotli_compress(plain, "/assets/recording.js");
    ASSERT_TRUE(whole) << whole.message();
    const std::vector<std::uint8_t>& stream = *whole;
    ASSERT_GT(stream.size(), 16u);

    auto cut = [&](std::size_t n) {
        return std::vector<std::uint8_t>(stream.begin(), stream.begin() + n);
    };
    auto flipped = stream;
    flipped[flipped.size() / 2] ^= 0x5a;
    auto trailing = stream;
    // A complete stream followed by one zero byte, so a reader that stops at the stream's end
    // without checking for leftover bytes would pass it.
    trailing.push_back(0);

    const struct {
        const char* key;
        std::vector<std::uint8_t> stored;
    } damaged[] = {
        {"/cut-by-one", cut(stream.size() - 1)},
        {"/cut-in-half", cut(stream.size() / 2)},
        {"/only-the-header", cut(1)},
        {"/no-bytes", {}},
        {"/bytes-after-the-end", trailing},
        {"/corrupted", flipped},
    };
    // The intact entry sits beside the damaged ones, and every damaged entry declares the same
    // plain.size() as its last field, so only the stored bytes differ between them.
    std::vector<BuiltEntry> entries{{"/intact", stream, plain.size()}};
    for (const auto& d : damaged)
        entries.push_back({d.key, d.stored, plain.size()});
    auto built = lay_out_table(std::move(entries), {}, {});
    ASSERT_TRUE(built) << built.message();
    const BuiltTableView view(*built);

    EXPECT_EQ(view.table().get("/intact"), plain);
    for (const auto& d : damaged) {
        // Damage must not hide the key: find still returns the entry while get reports failure.
        ASSERT_NE(view.table().find(d.key), nullptr) << d.key;
        const auto read = view.table().get(d.key);
        // A flipped byte may, rarely, still decode; it must then not pass for the file.
        if (std::string_view(d.key) == "/corrupted" && read)
            EXPECT_NE(*read, plain);
        else
            EXPECT_FALSE(read) << d.key;
    }
}

TEST(DamagedStream, EmptyFileRoundTrips) {
    auto stream = brotli_compress({}, "/empty.txt");
    ASSERT_TRUE(stream);
    auto built = lay_out_table({{"/empty.txt", *stream, 0}}, {}, {});
    ASSERT_TRUE(built);
    const BuiltTableView view(*built);
    const auto read = view.table().get("/empty.txt");
    // Present but empty, unlike the damaged entries whose get result is false.
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
}

} // namespace
} // namespace quillon::asset_table
