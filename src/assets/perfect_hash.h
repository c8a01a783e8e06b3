#pragma once

// The hash-and-displace perfect hash shared by the asset table, its page-digest table and the
// generator that lays both out. A key is hashed once; its displacement pair picks exactly one
// slot, and the entry there either is the key or the key is absent.

#include "assets/siphash.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillon::assets {

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

struct KeyHashes {
    std::uint32_t g;  // chooses the displacement pair
    std::uint32_t f1; // multiplied by d1
    std::uint32_t f2; // added to the slot
};

inline KeyHashes key_hashes(std::string_view key, std::uint64_t hash_key) {
    const SipHash128 h = siphash13_128(0, hash_key, key);
    return KeyHashes{static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                     static_cast<std::uint32_t>(h.h2)};
}

// One displacement pair per five keys, rounded up.
constexpr std::size_t displacement_count(std::size_t keys) {
    return (keys + 4) / 5;
}

// The slot arithmetic wraps at 32 bits on purpose: the generator and the reader must agree on
// every bit, whatever the width of size_t.
constexpr std::size_t slot_for(const KeyHashes& h, Displacement d, std::size_t slots) {
    const std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;
    return static_cast<std::size_t>(mixed) % slots;
}

inline std::size_t slot_for(const KeyHashes& h, std::span<const Displacement> displacements,
                            std::size_t slots) {
    return slot_for(h, displacements[h.g % displacements.size()], slots);
}

// Entry is any record with a `key` convertible to std::string_view. One hash, one comparison,
// no allocation; an empty table answers without hashing.
template <typename Entry>
const Entry* perfect_hash_find(std::uint64_t hash_key, std::span<const Displacement> displacements,
                               std::span<const Entry> entries, std::string_view key) noexcept {
    if (entries.empty() || displacements.empty())
        return nullptr;
    const Entry& candidate =
        entries[slot_for(key_hashes(key, hash_key), displacements, entries.size())];
    return std::string_view(candidate.key) == key ? &candidate : nullptr;
}

} // namespace quillon::assets
