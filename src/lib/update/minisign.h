#pragma once

// minisign signatures, checked with libsodium: the public key in its two-line file form, the
// detached signature file, and the check of both the file's signature (Ed25519 over the file,
// or over its BLAKE2b-512 hash for the pre-hashed form) and of the trusted comment.

#include "util/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::update {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// `text` is the public-key file ("untrusted comment: ..." and the base64 key line), or the
// standard base64 form of that file as the configuration carries it.
Result<MinisignKey> parse_public_key(std::string_view text);

// Checks `signature` (a .minisig file, or its standard base64 form) over `data`. Fails with a
// message saying why: malformed, made by another key, or not matching the data.
Result<void> verify(const MinisignKey& key, std::string_view signature, std::string_view data);

// The key id as minisign prints it (16 upper-case hexadecimal digits, most significant first).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

} // namespace quillon::update
