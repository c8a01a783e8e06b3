#pragma once

// SipHash with a chosen number of compression (C) and finalisation (D) rounds, in its 64-bit
// and 128-bit output forms. The asset table hashes its keys with SipHash-1-3/128; the other
// forms exist so that the shared round code can be checked against published test vectors.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillon::assets {

struct SipHash128 {
    std::uint64_t h1; // the first eight bytes of the output, read little-endian
    std::uint64_t h2; // the second eight bytes
    friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

namespace siphash_detail {

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    constexpr void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    constexpr std::uint64_t folded() const { return v0 ^ v1 ^ v2 ^ v3; }
};

template <int C>
constexpr void absorb(State& s, const unsigned char* data, std::size_t len) {
    auto compress = [&s](std::uint64_t m) {
        s.v3 ^= m;
        for (int i = 0; i < C; ++i)
            s.round();
        s.v0 ^= m;
    };
    const std::size_t whole = len - len % 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t m = 0;
        for (int b = 7; b >= 0; --b)
            m = (m << 8) | data[at + b];
        compress(m);
    }
    std::uint64_t last = static_cast<std::uint64_t>(len & 0xff) << 56;
    for (std::size_t b = 0; b < len % 8; ++b)
        last |= static_cast<std::uint64_t>(data[whole + b]) << (8 * b);
    compress(last);
}

constexpr State initial(std::uint64_t k0, std::uint64_t k1) {
    return State{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                 k1 ^ 0x7465646279746573ULL};
}

} // namespace siphash_detail

template <int C, int D>
constexpr std::uint64_t siphash_64(std::uint64_t k0, std::uint64_t k1, const unsigned char* data,
                                   std::size_t len) {
    auto s = siphash_detail::initial(k0, k1);
    siphash_detail::absorb<C>(s, data, len);
    s.v2 ^= 0xff;
    for (int i = 0; i < D; ++i)
        s.round();
    return s.folded();
}

template <int C, int D>
constexpr SipHash128 siphash_128(std::uint64_t k0, std::uint64_t k1, const unsigned char* data,
                                 std::size_t len) {
    auto s = siphash_detail::initial(k0, k1);
    s.v1 ^= 0xee;
    siphash_detail::absorb<C>(s, data, len);
    s.v2 ^= 0xee;
    for (int i = 0; i < D; ++i)
        s.round();
    const std::uint64_t h1 = s.folded();
    s.v1 ^= 0xdd;
    for (int i = 0; i < D; ++i)
        s.round();
    return SipHash128{h1, s.folded()};
}

// The form the asset table uses for its keys.
inline SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    return siphash_128<1, 3>(k0, k1, reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size());
}

} // namespace quillon::assets
