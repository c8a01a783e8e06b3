/*
 * Reads minisign public keys and signatures and checks a signature over data with libsodium.
 * parse_public_key and verify both accept the file text or its base64 form. Each splits the text
 * into lines and base64-decodes the second line into a fixed-size record: 2 algorithm bytes, the
 * 8-byte key id, then the 32-byte key or the 64-byte signature. verify checks the key id, then the
 * signature over the data, then the global signature over the signature bytes and the trusted
 * comment. The first failing step ends it with its own message.
 */
#include "lib/update/minisign.h"

#include "app-config/updater_settings.h"

#include <cstring>
#include <fmt/format.h>
#include <sodium.h>
#include <vector>

namespace quillon::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

Result<void> sodium_ready() {
    // The function-local static runs sodium_init once, on first use, and later calls reuse its
    // status; a negative value means initialisation failed.
    static const int status = sodium_init();
    if (status < 0)
        return fail("the signature library cannot be initialised");
    return ok();
}

// Splits on '\n' and drops one trailing '\r', so "a\r\nb\n" gives {"a", "b"}; a final newline adds
// no empty line, but a blank line in the middle is kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The file itself, whether given as text or in its base64 form.
Result<std::string> file_text(std::string_view text, std::string_view what) {
    // Text starting with the untrusted-comment line is taken as it is; anything else must
    // base64-decode to text with that start.
    if (text.substr(0, kUntrusted.size()) == kUntrusted)
        return std::string(text);
    auto decoded = app_config::base64_decode(text);
    if (!decoded || decoded->substr(0, kUntrusted.size()) != kUntrusted)
        return fail(fmt::format("the {} is not in the minisign format", what));
    return std::move(decoded).value();
}

} // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
    std::string out;
    // Walks the bytes from last to first: stored bytes 01 02 ... 08 print as "0807060504030201".
    for (int i = 7; i >= 0; --i)
        out += fmt::format("{:02X}", id[static_cast<std::size_t>(i)]);
    return out;
}

Result<MinisignKey> parse_public_key(std::string_view text) {
    auto file = QTRY(file_text(text, "public key"));
    auto lines = lines_of(file);
    if (lines.size() < 2)
        return fail("the public key is not in the minisign format");
    auto record = app_config::base64_decode(lines[1]);
    // 42 bytes: "Ed", 8 bytes of key id and 32 bytes of Ed25519 key; lines[0], the untrusted
    // comment, is not read.
    if (!record || record->size() != 42 || record->substr(0, 2) != "Ed")
        return fail("the public key is not an Ed25519 minisign key");
    MinisignKey key;
    std::memcpy(key.key_id.data(), record->data() + 2, 8);
    std::memcpy(key.public_key.data(), record->data() + 10, 32);
    return key;
}

Result<void> verify(const MinisignKey& key, std::string_view signature, std::string_view data) {
    QTRY(sodium_ready());
    auto file = QTRY(file_text(signature, "signature"));
    auto lines = lines_of(file);
    // Four lines are needed: the untrusted comment, the signature record, the trusted comment and
    // the global signature.
    if (lines.size() < 4 || lines[2].substr(0, kTrusted.size()) != kTrusted)
        return fail("the signature is not in the minisign format");
    auto record = app_config::base64_decode(lines[1]);
    // 74 bytes: 2 algorithm bytes, 8 key-id bytes and the 64-byte signature.
    if (!record || record->size() != 74)
        return fail("the signature is not in the minisign format");
    std::string_view algorithm = std::string_view(*record).substr(0, 2);
    // "ED" marks the pre-hashed form and "Ed" a signature over the raw data; any other pair fails.
    bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed")
        return fail("the signature uses an unknown algorithm");

    std::array<std::uint8_t, 8> signer{};
    std::memcpy(signer.data(), record->data() + 2, 8);
    // Compared before any cryptography, so a signature from another key gets a message naming both
    // ids.
    if (signer != key.key_id)
        return fail(fmt::format("the signature was made with another key ({}, expected {})",
                                key_id_text(signer), key_id_text(key.key_id)));
    const auto* sig = reinterpret_cast<const unsigned char*>(record->data() + 10);

    int bad;
    if (prehashed) {
        // crypto_generichash at its maximum output size is unkeyed BLAKE2b producing 64 bytes,
        // given a null key of length 0.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        // crypto_sign_verify_detached returns 0 on a match and -1 otherwise, so a nonzero `bad`
        // means rejection.
        bad = crypto_sign_verify_detached(sig, hash, sizeof hash, key.public_key.data());
    } else {
        bad = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(data.data()),
                                          data.size(), key.public_key.data());
    }
    if (bad)
        return fail("the signature does not match the downloaded file");

    // The trusted comment is signed together with the file's signature.
    auto global = app_config::base64_decode(lines[3]);
    // crypto_sign_BYTES is 64, the length of an Ed25519 signature.
    if (!global || global->size() != crypto_sign_BYTES)
        return fail("the signature's trusted comment is not signed");
    // The message for the global signature is the 64 signature bytes followed by the comment text
    // after "trusted comment: ".
    std::string signed_comment(record->data() + 10, 64);
    signed_comment += lines[2].substr(kTrusted.size());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.public_key.data()))
        return fail("the signature's trusted comment does not match");
    return ok();
}

} // namespace quillon::update
