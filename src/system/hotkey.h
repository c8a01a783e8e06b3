#pragma once

// The text form of a global hot key, "Ctrl+Shift+KeyV": modifier names and one key name joined
// by "+". Each part is trimmed of Unicode white space; names are case-sensitive; a later key
// replaces an earlier one; at least one modifier and exactly one key are needed.

#include "system/hotkey_keys.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::hotkey {

enum class Modifier : std::uint8_t {
    Alt = 1 << 0,
    Control = 1 << 1,
    Shift = 1 << 2,
    Super = 1 << 3,
};

// A set of modifiers.
class Modifiers {
public:
    constexpr Modifiers() = default;
    constexpr Modifiers(Modifier m)
        : m_bits(static_cast<std::uint8_t>(m)) {}

    constexpr Modifiers operator|(Modifiers other) const {
        return from_bits(m_bits | other.m_bits);
    }
    constexpr bool has(Modifier m) const { return (m_bits & static_cast<std::uint8_t>(m)) != 0; }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr std::uint8_t bits() const { return m_bits; }
    constexpr bool operator==(const Modifiers&) const = default;

    static constexpr Modifiers from_bits(unsigned bits) {
        Modifiers m;
        m.m_bits = static_cast<std::uint8_t>(bits & 0x0f);
        return m;
    }

private:
    std::uint8_t m_bits = 0;
};

constexpr Modifiers operator|(Modifier a, Modifier b) {
    return Modifiers(a) | Modifiers(b);
}

// A combination the hot-key service can register. The id is the same for the same combination,
// so events of the service can be matched against the registered one.
struct HotKey {
    Modifiers modifiers;
    Code key;

    std::uint32_t id() const {
        return (std::uint32_t{modifiers.bits()} << 16) | (std::uint32_t(key) + 1);
    }
    bool operator==(const HotKey&) const = default;
};

// The debug form used in log records: "HotKey { mods: CONTROL | SHIFT, key: KeyV, id: 393238 }".
std::string debug_string(const HotKey& hotkey);
std::string debug_string(Modifiers modifiers);

// Errors: "Unknown key: <part>", "No key specified in hotkey string",
// "Hotkey must include at least one modifier key".
Result<HotKey> parse_hotkey(std::string_view text);

} // namespace quillon::hotkey
