/*
 * Compresses one file into a single brotli stream. It picks the encoder mode from the file name's
 * ending, sizes the output buffer to the encoder's worst-case bound, and then shrinks it to the
 * length actually written.
 */
#include "asset-table/brotli_encode.h"

#include <brotli/encode.h>

namespace quillon::asset_table {

namespace {

BrotliEncoderMode mode_for(std::string_view name) {
    for (std::string_view font : {".woff", ".woff2", ".ttf", ".otf"})
        if (name.ends_with(font))
            return BROTLI_MODE_FONT;
    // Font endings are checked first. A name in neither list, such as "/img/logo.png", gets the
    // generic mode.
    for (std::string_view text : {".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt", ".map"})
        if (name.ends_with(text))
            return BROTLI_MODE_TEXT;
    return BROTLI_MODE_GENERIC;
}

} // namespace

Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> plain,
                                                  std::string_view file_name) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
    if (out.empty()) // the bound overflowed: far beyond any front-end file
        return fail("file too large to compress: " + std::string(file_name));
    // out_size goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t out_size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode_for(file_name),
                               plain.size(), plain.data(), &out_size, out.data()))
        return fail("brotli could not compress " + std::string(file_name));
    out.resize(out_size);
    return out;
}

} // namespace quillon::asset_table
