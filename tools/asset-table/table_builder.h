#pragma once

// Builds the asset table in memory from the front-end files and the page scripts' digests:
// compresses every file, lays out both perfect-hash tables under one hash key, and puts each
// entry into its slot. The generator writes the result as C++; tests read it through a view.

#include "asset-table/source_files.h"
#include "assets/asset_table.h"
#include "util/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::asset_table {

struct OwnedDigest {
    assets::DigestKind kind;
    std::string source;
};

struct BuiltEntry {
    std::string key;
    std::vector<std::uint8_t> stored;
    std::size_t plain_size = 0;
};

struct BuiltPage {
    std::string key;
    std::vector<OwnedDigest> digests;
};

struct BuiltTable {
    std::uint64_t hash_key = 0;
    std::vector<assets::Displacement> displacements;
    std::vector<BuiltEntry> entries; // slot order
    std::vector<OwnedDigest> global_digests;
    std::vector<assets::Displacement> page_displacements;
    std::vector<BuiltPage> pages; // slot order
};

// A file is a page when its key ends in ".html"; pages get no digests of their own.
bool is_page(const std::string& key);

// The page scripts become the global script digests, in the order given.
Result<BuiltTable> build_table(const std::vector<SourceFile>& files,
                               const std::vector<SourceFile>& page_scripts);

// The same, with every input already compressed: lets tests place damaged streams.
Result<BuiltTable> lay_out_table(std::vector<BuiltEntry> entries,
                                 std::vector<OwnedDigest> global_digests,
                                 std::vector<BuiltPage> pages);

// An AssetTable over a BuiltTable, which must outlive it.
class BuiltTableView {
public:
    explicit BuiltTableView(const BuiltTable& table);
    const assets::AssetTable& table() const { return *m_table; }

private:
    std::vector<assets::StoredAsset> m_entries;
    std::vector<assets::PolicyDigest> m_global;
    std::vector<std::vector<assets::PolicyDigest>> m_page_lists;
    std::vector<assets::PageDigests> m_pages;
    std::unique_ptr<assets::AssetTable> m_table;
};

} // namespace quillon::asset_table
