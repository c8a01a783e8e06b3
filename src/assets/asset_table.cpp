/*
 * Looks up embedded front-end files by perfect hash, decompressing a hit anew from brotli on every
 * call, and builds the list of policy digests that apply to one page.
 */
#include "assets/asset_table.h"

#include "assets/brotli_stream.h"

namespace quillon::assets {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    const StoredAsset* entry = find(key);
    if (!entry)
        return std::nullopt;
    return brotli_decompress(entry->stored);
}

std::vector<PolicyDigest> AssetTable::digests_for(std::string_view page) const {
    // The global digests come first; a page missing from the page table gets only these.
    std::vector<PolicyDigest> digests(m_global_digests.begin(), m_global_digests.end());
    if (const PageDigests* own =
            perfect_hash_find(m_hash_key, m_pages.displacements, m_pages.entries, page))
        digests.insert(digests.end(), own->digests.begin(), own->digests.end());
    return digests;
}

} // namespace quillon::assets
