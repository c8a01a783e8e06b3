#pragma once

// The embedded asset table: every file of the built front-end, brotli-compressed, in read-only
// data, with the policy digests the shell adds to each page's content security policy.
// The record only points at static arrays, so it needs no construction at start-up.

#include "assets/perfect_hash.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillon::assets {

struct StoredAsset {
    std::string_view key;                 // "/" + the path inside the front-end folder
    std::span<const std::uint8_t> stored; // one brotli stream
};

enum class DigestKind { Script, Style };

struct PolicyDigest {
    DigestKind kind;
    std::string_view source; // 'sha256-<base64>', quotes included (53 characters)
    friend bool operator==(const PolicyDigest&, const PolicyDigest&) = default;
};

struct PageDigests {
    std::string_view key; // a page path such as "/index.html"
    std::span<const PolicyDigest> digests;
};

struct PageDigestTable {
    std::span<const Displacement> displacements;
    std::span<const PageDigests> entries;
};

class AssetTable {
public:
    constexpr AssetTable(std::uint64_t hash_key, std::span<const Displacement> displacements,
                         std::span<const StoredAsset> entries,
                         std::span<const PolicyDigest> global_digests, PageDigestTable pages)
        : m_hash_key(hash_key)
        , m_displacements(displacements)
        , m_entries(entries)
        , m_global_digests(global_digests)
        , m_pages(pages) {}

    // The stored entry for `key`, or nullptr. Allocation-free: the shell may call it per request.
    const StoredAsset* find(std::string_view key) const noexcept {
        return perfect_hash_find(m_hash_key, m_displacements, m_entries, key);
    }

    // The file's plain bytes, decompressed anew on every call; a missing key and a stream that
    // does not decompress both read as nullopt.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Every (key, stored bytes) pair, in slot order.
    std::span<const StoredAsset> entries() const { return m_entries; }

    // The global digests, followed by the page's own when `page` is in the page-digest table.
    std::vector<PolicyDigest> digests_for(std::string_view page) const;

    std::uint64_t hash_key() const { return m_hash_key; }
    std::span<const Displacement> displacements() const { return m_displacements; }
    std::span<const PolicyDigest> global_digests() const { return m_global_digests; }
    const PageDigestTable& page_digests() const { return m_pages; }

private:
    std::uint64_t m_hash_key;
    std::span<const Displacement> m_displacements;
    std::span<const StoredAsset> m_entries;
    std::span<const PolicyDigest> m_global_digests;
    PageDigestTable m_pages;
};

// The table built from web/dist when the program was built (empty when the front-end was not
// built). Defined by the generated source that web/CMakeLists.txt compiles into quillon_assets.
const AssetTable& embedded_assets();

} // namespace quillon::assets
