/*
 * Computes the SHA-256 of a text through OpenSSL and formats it as a quoted
 * content-security-policy hash source.
 */
#include "asset-table/policy_digest.h"

#include <array>
#include <openssl/evp.h>
#include <stdexcept>

namespace quillon::asset_table {

std::string sha256_hash_source(std::span<const std::uint8_t> text) {
    std::array<unsigned char, 32> digest{};
    unsigned int digest_size = 0;
    if (!EVP_Digest(text.data(), text.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) ||
        digest_size != digest.size())
        throw std::runtime_error("SHA-256 failed"); // only when OpenSSL itself is broken
    // A 32-byte digest base64-encodes to 11 groups of 4 characters, the last padded with one '='.
    // EVP_EncodeBlock writes a terminator after them.
    std::array<unsigned char, 45> base64{};         // 44 characters and the terminator
    EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), 44) + "'";
}

} // namespace quillon::asset_table
