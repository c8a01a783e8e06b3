/*
 * Searches for a hash-and-displace layout. Each key is hashed under a candidate hash key and
 * grouped into a bucket by its g value. Buckets are then placed fullest first, each taking the
 * first displacement pair that sends all its keys to free, distinct slots. lay_out tries one hash
 * key on one key set. lay_out_all draws hash keys from a seeded generator and returns the first
 * key under which every set places, so all sets share it.
 */
#include "asset-table/perfect_hash_builder.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace quillon::asset_table {

namespace {

// Caps how many hash keys lay_out_all draws before giving up.
constexpr int kHashKeyAttempts = 256;

// Advances `state` in place, so each call yields the next key of the same fixed sequence.
std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Finds a pair that sends every key of the bucket to a distinct free slot.
bool place_bucket(const std::vector<std::size_t>& bucket,
                  const std::vector<assets::KeyHashes>& hashes, std::vector<bool>& taken,
                  std::vector<std::size_t>& slot_of_key, assets::Displacement& chosen) {
    // There is one slot per key, and both displacement values range over [0, n). With n = 100, up
    // to 10,000 pairs are tried for a bucket.
    const std::size_t n = taken.size();
    std::vector<std::size_t> slots(bucket.size());
    for (std::uint32_t d1 = 0; d1 < n; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n; ++d2) {
            const assets::Displacement d{d1, d2};
            bool fits = true;
            for (std::size_t i = 0; i < bucket.size() && fits; ++i) {
                slots[i] = assets::slot_for(hashes[bucket[i]], d, n);
                // A slot is refused if an earlier bucket holds it or an earlier key of this bucket
                // just mapped to it; slots[0..i) are this pair's choices so far.
                fits = !taken[slots[i]] &&
                       std::find(slots.begin(), slots.begin() + i, slots[i]) == slots.begin() + i;
            }
            if (!fits)
                continue;
            // Slots are marked only once the whole bucket fits, so a rejected pair leaves `taken`
            // untouched.
            for (std::size_t i = 0; i < bucket.size(); ++i) {
                taken[slots[i]] = true;
                slot_of_key[bucket[i]] = slots[i];
            }
            chosen = d;
            return true;
        }
    }
    return false;
}

} // namespace

Result<PerfectHashLayout> lay_out(const std::vector<std::string>& keys, std::uint64_t hash_key) {
    // Equal keys always hash alike and would share a slot under any hash key.
    if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size())
        return fail("duplicate key in the asset table");
    const std::size_t n = keys.size();
    PerfectHashLayout layout;
    layout.slot_of_key.assign(n, 0);
    // An empty set gets no displacements and an empty slot_of_key.
    if (n == 0)
        return layout;

    std::vector<assets::KeyHashes> hashes;
    hashes.reserve(n);
    for (const auto& key : keys)
        hashes.push_back(assets::key_hashes(key, hash_key));

    const std::size_t bucket_count = assets::displacement_count(n);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i)
        buckets[hashes[i].g % bucket_count].push_back(i);

    // The fullest buckets go first, while most slots are still free.
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps equal-size buckets in index order, so the layout comes out the same on
    // every run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    layout.displacements.assign(bucket_count, assets::Displacement{0, 0});
    std::vector<bool> taken(n, false);
    for (std::size_t b : order) {
        // Empty buckets keep the {0, 0} pair assigned above.
        if (buckets[b].empty())
            continue;
        if (!place_bucket(buckets[b], hashes, taken, layout.slot_of_key, layout.displacements[b]))
            return fail("no displacement pair places every key of a bucket");
    }
    return layout;
}

Result<SharedLayout> lay_out_all(const std::vector<std::vector<std::string>>& key_sets) {
    std::uint64_t state = 0x51756c6c6f6e2121ULL; // fixed: the table is reproducible
    std::string last_error = "no hash key tried";
    for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt) {
        // Each attempt draws a fresh hash key and starts with no layouts, so the sets that placed
        // under the previous key are dropped.
        SharedLayout shared{splitmix64(state), {}};
        bool all_placed = true;
        for (const auto& keys : key_sets) {
            auto layout = lay_out(keys, shared.hash_key);
            if (!layout) {
                last_error = layout.message();
                all_placed = false;
                break;
            }
            shared.layouts.push_back(std::move(layout).value());
        }
        if (all_placed)
            return shared;
        // A duplicate fails the same way under every hash key, so further attempts are skipped.
        if (last_error.starts_with("duplicate"))
            break;
    }
    return fail("cannot lay out the asset table: " + last_error);
}

} // namespace quillon::asset_table
