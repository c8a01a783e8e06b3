// SipHash: the shared round code is checked in its 2-4 forms against libsodium, whose
// siphash24/siphashx24 follow the reference vectors (key 00..0f, messages 00.., 00 01.., ...),
// and in its 1-3 form against the Python interpreter's bytes hash, an independent SipHash-1-3
// (computed with PYTHONHASHSEED=0, which zeroes both keys).

#include "assets/siphash.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <sodium.h>
#include <vector>

namespace quillon::assets {
namespace {

constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL; // key bytes 00..07, little-endian
constexpr std::uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL; // key bytes 08..0f

std::vector<unsigned char> counting(std::size_t n) {
    std::vector<unsigned char> m(n);
    for (std::size_t i = 0; i < n; ++i)
        m[i] = static_cast<unsigned char>(i);
    return m;
}

std::array<unsigned char, 16> reference_key() {
    std::array<unsigned char, 16> key{};
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(i);
    return key;
}

TEST(SipHash, ReferenceVectorsOf24In64BitForm) {
    ASSERT_GE(sodium_init(), 0);
    const auto key = reference_key();
    for (std::size_t len = 0; len < 64; ++len) {
        const auto m = counting(len);
        std::uint64_t expected = 0;
        unsigned char out[crypto_shorthash_siphash24_BYTES];
        crypto_shorthash_siphash24(out, m.data(), m.size(), key.data());
        std::memcpy(&expected, out, 8);
        EXPECT_EQ((siphash_64<2, 4>(kRefK0, kRefK1, m.data(), m.size())), expected) << len;
    }
}

TEST(SipHash, ReferenceVectorsOf24In128BitForm) {
    ASSERT_GE(sodium_init(), 0);
    const auto key = reference_key();
    for (std::size_t len = 0; len < 64; ++len) {
        const auto m = counting(len);
        unsigned char out[crypto_shorthash_siphashx24_BYTES];
        crypto_shorthash_siphashx24(out, m.data(), m.size(), key.data());
        SipHash128 expected{};
        std::memcpy(&expected.h1, out, 8);
        std::memcpy(&expected.h2, out + 8, 8);
        EXPECT_EQ((siphash_128<2, 4>(kRefK0, kRefK1, m.data(), m.size())), expected) << len;
    }
}

TEST(SipHash, PublishedAnswersOf24) {
    // The empty message and the 15-byte example message of the SipHash paper.
    EXPECT_EQ((siphash_64<2, 4>(kRefK0, kRefK1, nullptr, 0)), 0x726fdb47dd0e0e31ULL);
    const auto m = counting(15);
    EXPECT_EQ((siphash_64<2, 4>(kRefK0, kRefK1, m.data(), m.size())), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, Form13AgreesWithAnIndependentImplementation) {
    const struct {
        std::vector<unsigned char> message;
        std::uint64_t expected;
    } cases[] = {
        {{'a'}, 4644417185603328019ULL},
        {{'a', 'b', 'c'}, 13851880170939887858ULL},
        {{'/', 'i', 'n', 'd', 'e', 'x', '.', 'h', 't', 'm', 'l'}, 4615160932286198282ULL},
        {counting(15), 17514137373579004394ULL},
        {counting(64), 8493894268803903686ULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ((siphash_64<1, 3>(0, 0, c.message.data(), c.message.size())), c.expected)
            << c.message.size();
}

} // namespace
} // namespace quillon::assets
