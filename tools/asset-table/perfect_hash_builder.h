#pragma once

// Lays keys out for the hash-and-displace lookup of assets/perfect_hash.h. Several key sets
// (the files and the pages) share one hash key, so the search looks for a key that works for
// all of them at once.

#include "assets/perfect_hash.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::asset_table {

struct PerfectHashLayout {
    std::vector<assets::Displacement> displacements;
    std::vector<std::size_t> slot_of_key; // slot_of_key[i] is the slot of keys[i]
};

// Tries one hash key; fails when some bucket cannot be placed or two keys are equal.
Result<PerfectHashLayout> lay_out(const std::vector<std::string>& keys, std::uint64_t hash_key);

struct SharedLayout {
    std::uint64_t hash_key = 0;
    std::vector<PerfectHashLayout> layouts; // one per key set, in the order given
};

// Searches hash keys in a fixed pseudo-random order, so the same inputs give the same table.
Result<SharedLayout> lay_out_all(const std::vector<std::vector<std::string>>& key_sets);

} // namespace quillon::asset_table
