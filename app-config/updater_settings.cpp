/*
 * Supplies the updater's endpoint and public key, along with base64 helpers and a structural check
 * of minisign public-key files. `updater_settings` starts from the built-in values, encoding the
 * built-in key file as base64. It then applies each environment override only if that override
 * passes its check, and logs a warning otherwise. `check_minisign_pubkey` decodes twice: the outer
 * base64 gives the two-line file, and the second line's base64 gives the 42-byte record, whose id
 * must equal the hex id that ends the comment line.
 */
#include "app-config/updater_settings.h"

#include "log/logging.h"

#include <array>
#include <cstdlib>

namespace quillon::app_config {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for any character outside the alphabet, including '='.
int sextet(char c) {
    const auto at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Lowercase hex digits are not accepted.
bool is_upper_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

auto log() {
    return logging::logger("quillon_lib::app_config");
}

} // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Up to three bytes are packed into a 24-bit chunk, with absent bytes as zero, and each
        // output character takes 6 bits. For the single byte 0x4D the chunk is 0x4D0000, the
        // sextets are 19 and 16, giving "TQ", followed by "==" for the two absent bytes.
        std::uint32_t chunk = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            chunk |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            chunk |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[chunk >> 18 & 63];
        out += kAlphabet[chunk >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[chunk >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return fail("base64 text has a length that is not a multiple of 4");
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::array<int, 4> s{};
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' is accepted only in the last two positions of the final group. The padding check
            // below then rejects any real character after a '=', as in "TQ=A".
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
                s[k] = 0;
                continue;
            }
            if (padding > 0 || (s[k] = sextet(c)) < 0)
                return fail("invalid base64 text");
        }
        const std::uint32_t chunk = s[0] << 18 | s[1] << 12 | s[2] << 6 | s[3];
        out += static_cast<char>(chunk >> 16 & 255);
        // "TQ==" has padding 2, so only the first byte, 0x4D, is kept.
        if (padding < 2)
            out += static_cast<char>(chunk >> 8 & 255);
        if (padding < 1)
            out += static_cast<char>(chunk & 255);
    }
    return out;
}

Result<void> check_minisign_pubkey(std::string_view base64_form) {
    const std::string file = QTRY(base64_decode(base64_form));
    const auto newline = file.find('\n');
    // The first line must be the comment line, starting with "untrusted comment: ".
    if (newline == std::string::npos || !file.starts_with("untrusted comment: "))
        return fail("the updater key is not a minisign public-key file");
    std::string_view key_line = std::string_view(file).substr(newline + 1);
    // The trailing newline is removed because '\n' is not in the alphabet and would fail the
    // second decode.
    if (key_line.ends_with('\n'))
        key_line.remove_suffix(1);
    const std::string record = QTRY(base64_decode(key_line));
    // 42 bytes = 2 for "Ed" + 8 for the key id + 32 for the Ed25519 key.
    if (record.size() != 42 || record.substr(0, 2) != "Ed")
        return fail("the updater key is not an Ed25519 minisign key");
    // The comment names the id as one 64-bit number; the record stores it little-endian.
    std::uint64_t id = 0;
    // Bytes 9 down to 2 are shifted in, so byte 9 ends up most significant.
    for (int i = 9; i >= 2; --i)
        id = id << 8 | static_cast<std::uint8_t>(record[i]);
    const std::string_view comment = std::string_view(file).substr(0, newline);
    // The required prefix contains a space, so last_space is always found.
    const auto last_space = comment.rfind(' ');
    const std::string_view named = comment.substr(last_space + 1);
    std::uint64_t named_id = 0;
    for (char c : named) {
        // More than 16 hex digits could not fit in 64 bits.
        if (!is_upper_hex(c) || named.size() > 16)
            return fail("the updater key's comment does not end in its key id");
        named_id = named_id << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    // A comment that ends in a space yields an empty id, which fails here because the loop above
    // never ran.
    if (named.empty() || named_id != id)
        return fail("the updater key's comment names another key id");
    return ok();
}

UpdaterSettings updater_settings() {
    UpdaterSettings settings{std::string(built_in_update_endpoint()),
                             base64_encode(built_in_pubkey_file())};
    // An unset or empty variable leaves the built-in value in place.
    if (const char* endpoint = std::getenv("QUILLON_UPDATE_ENDPOINT"); endpoint && *endpoint) {
        if (std::string_view(endpoint).starts_with("https://"))
            settings.endpoint = endpoint;
        else
            log()->warn("QUILLON_UPDATE_ENDPOINT ignored: the update endpoint must be an "
                        "https:// address");
    }
    if (const char* pubkey = std::getenv("QUILLON_UPDATE_PUBKEY"); pubkey && *pubkey) {
        // The override is stored exactly as given, in the same base64 form as the encoded built-in
        // key.
        if (auto checked = check_minisign_pubkey(pubkey))
            settings.pubkey = pubkey;
        else
            log()->warn("QUILLON_UPDATE_PUBKEY ignored: {}", checked.message());
    }
    return settings;
}

} // namespace quillon::app_config
