/*
 * Turns source files into an in-memory asset table. Page scripts become global script digests and
 * .html files become pages. Every file is brotli-compressed on several threads, then entries and
 * pages are laid out under one shared hash key and moved into their slots. BuiltTableView rebuilds
 * the reader's AssetTable over a BuiltTable so the result can be read back.
 */
#include "asset-table/table_builder.h"

#include "asset-table/brotli_encode.h"
#include "asset-table/perfect_hash_builder.h"
#include "asset-table/policy_digest.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace quillon::asset_table {

namespace {

// Highest-quality brotli is slow on the large scripts and fonts; files are independent.
Result<std::vector<BuiltEntry>> compress_all(const std::vector<SourceFile>& files) {
    std::vector<BuiltEntry> entries(files.size());
    // Workers claim indices by atomic increment, so each file is compressed by exactly one thread
    // and written to its own entries[i] without a lock.
    std::atomic<std::size_t> next{0};
    std::mutex error_lock;
    std::string first_error;
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            auto stored = brotli_compress(files[i].bytes, files[i].key);
            if (!stored) {
                std::lock_guard lock(error_lock);
                // Only the first error text is kept. Later files still run, and failed ones leave
                // default entries that are discarded when the call fails.
                if (first_error.empty())
                    first_error = stored.message();
                continue;
            }
            entries[i] = BuiltEntry{files[i].key, std::move(stored).value(), files[i].bytes.size()};
        }
    };
    // hardware_concurrency may report 0; the clamp gives at least 1 and at most 16 workers,
    // counting the calling thread.
    const unsigned workers = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16);
    std::vector<std::jthread> pool;
    for (unsigned w = 1; w < workers; ++w)
        pool.emplace_back(work);
    // The calling thread works too. Clearing the pool then joins every jthread before entries or
    // first_error are read.
    work();
    pool.clear();
    if (!first_error.empty())
        return fail(first_error);
    return entries;
}

template <typename T>
std::vector<std::string> keys_of(const std::vector<T>& items) {
    std::vector<std::string> keys;
    for (const auto& item : items)
        keys.push_back(item.key);
    return keys;
}

template <typename T>
std::vector<T> into_slots(std::vector<T> items, const std::vector<std::size_t>& slot_of_key) {
    // slot_of_key gives each item a distinct slot in [0, size). Items {a, b} with slot_of_key {1,
    // 0} become {b, a}.
    std::vector<T> slotted(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        slotted[slot_of_key[i]] = std::move(items[i]);
    return slotted;
}

} // namespace

bool is_page(const std::string& key) {
    return key.ends_with(".html");
}

Result<BuiltTable> build_table(const std::vector<SourceFile>& files,
                               const std::vector<SourceFile>& page_scripts) {
    std::vector<OwnedDigest> global;
    for (const auto& script : page_scripts)
        global.push_back({assets::DigestKind::Script, sha256_hash_source(script.bytes)});
    std::vector<BuiltPage> pages;
    for (const auto& file : files)
        if (is_page(file.key))
            pages.push_back({file.key, {}});
    auto entries = QTRY(compress_all(files));
    return lay_out_table(std::move(entries), std::move(global), std::move(pages));
}

Result<BuiltTable> lay_out_table(std::vector<BuiltEntry> entries,
                                 std::vector<OwnedDigest> global_digests,
                                 std::vector<BuiltPage> pages) {
    // Both key sets go into one search so they share a hash key. layouts[0] belongs to the entries
    // and layouts[1] to the pages, following this order.
    auto shared = QTRY(lay_out_all({keys_of(entries), keys_of(pages)}));
    BuiltTable table;
    table.hash_key = shared.hash_key;
    table.displacements = std::move(shared.layouts[0].displacements);
    table.entries = into_slots(std::move(entries), shared.layouts[0].slot_of_key);
    table.global_digests = std::move(global_digests);
    table.page_displacements = std::move(shared.layouts[1].displacements);
    table.pages = into_slots(std::move(pages), shared.layouts[1].slot_of_key);
    return table;
}

BuiltTableView::BuiltTableView(const BuiltTable& table) {
    for (const auto& entry : table.entries)
        m_entries.push_back({entry.key, entry.stored});
    for (const auto& digest : table.global_digests)
        m_global.push_back({digest.kind, digest.source});
    // Every page list is built before m_pages is filled, so m_page_lists no longer grows while its
    // elements are passed on.
    for (const auto& page : table.pages) {
        auto& list = m_page_lists.emplace_back();
        for (const auto& digest : page.digests)
            list.push_back({digest.kind, digest.source});
    }
    for (std::size_t i = 0; i < table.pages.size(); ++i)
        m_pages.push_back({table.pages[i].key, m_page_lists[i]});
    // The AssetTable is made last, once every member vector it is given is complete.
    m_table = std::make_unique<assets::AssetTable>(
        table.hash_key, table.displacements, m_entries, m_global,
        assets::PageDigestTable{table.page_displacements, m_pages});
}

} // namespace quillon::asset_table
