#pragma once

// The scan that both the reader and the writer of JSON strings make: the end of a run of bytes
// that stand in a string as they are.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon::json {

#if !defined(__SSE2__)
// The high bit of each byte of `w` that is zero, and of no other (no carries between bytes).
constexpr std::uint64_t detail_zero_bytes(std::uint64_t w) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((w & kLow7) + kLow7) | w | kLow7);
}
#endif

// The end of a run of bytes that stand in a string as they are, from `p` on: the first
// quotation mark, backslash or control character, and with `StopBeyondAscii` also the first byte
// beyond ASCII; `end` when there is none.
template <bool StopBeyondAscii>
inline const char* run_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // min(v, 0x1F) == v exactly for the bytes 0x00-0x1F (an unsigned comparison).
        __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v));
        // The high bit of a byte beyond ASCII is set already: movemask reads exactly that bit.
        if constexpr (StopBeyondAscii)
            hits = _mm_or_si128(hits, v);
        if (int mask = _mm_movemask_epi8(hits))
            return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            constexpr std::uint64_t kOnes = 0x0101010101010101ull;
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            std::uint64_t hits = detail_zero_bytes(w & (kOnes * 0xE0)) |
                                 detail_zero_bytes(w ^ (kOnes * '"')) |
                                 detail_zero_bytes(w ^ (kOnes * '\\'));
            if constexpr (StopBeyondAscii)
                hits |= w & (kOnes * 0x80);
            if (hits)
                return p + std::countr_zero(hits) / 8;
            p += 8;
        }
    }
#endif
    while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20 &&
           (!StopBeyondAscii || static_cast<unsigned char>(*p) < 0x80))
        ++p;
    return p;
}

// The run that the reader and the writer of the records take as it is (UTF-8 included).
inline const char* string_run_end(const char* p, const char* end) {
    return run_end<false>(p, end);
}

// The run that a string written in ASCII only takes as it is.
inline const char* ascii_run_end(const char* p, const char* end) {
    return run_end<true>(p, end);
}

} // namespace quillon::json
