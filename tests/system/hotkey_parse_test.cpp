/*
 * Checks the hotkey grammar through parse_hotkey, with table-driven cases that give, for each
 * text, either the modifier set and key it yields or the exact message it is rejected with.
 * Further tests walk the whole key table from key_names. They check that each name round-trips
 * through key_name and parses as its own code after "Alt+". They also check that modifier and key
 * aliases give equal hotkeys and ids, that ids differ across four modifier sets times every key,
 * and what debug_string prints.
 */
#include "system/hotkey.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace quillon::hotkey {
namespace {

using M = Modifier;

// One accepted text, with the modifier set and key that parse_hotkey must return for it.
struct ParseCase {
    std::string text;
    Modifiers modifiers;
    Code key;
};

class ParseAccepts : public ::testing::TestWithParam<ParseCase> {};

// The result converts to bool and gives message() on failure; the text and message are streamed so
// a failing case shows which input was refused and why.
TEST_P(ParseAccepts, GivesModifiersAndKey) {
    const auto& c = GetParam();
    auto parsed = parse_hotkey(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.message();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
}

// As the cases show, white space around parts is ignored and modifier order does not matter.
// Control, Meta, Super and Win are aliases, and repeated modifiers collapse. With two non-modifier
// parts the last one is the key, so "Ctrl+KeyA+KeyB" gives KeyB. OSLeft and OSRight map to
// MetaLeft and MetaRight, and the Volume names map to the Audio codes.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseAccepts,
    ::testing::Values(
        ParseCase{"Ctrl+Shift+KeyV", M::Control | M::Shift, Code::KeyV},
        ParseCase{"Ctrl + Shift + KeyV", M::Control | M::Shift, Code::KeyV},
        ParseCase{"Control+KeyV", M::Control, Code::KeyV},
        ParseCase{"Alt+Space", M::Alt, Code::Space},
        ParseCase{"Ctrl+KeyA+KeyB", M::Control, Code::KeyB},
        ParseCase{"Shift+Shift+KeyA", M::Shift, Code::KeyA},
        ParseCase{"Ctrl+ KeyA\t", M::Control, Code::KeyA},
        ParseCase{"\tCtrl\t+\tKeyA", M::Control, Code::KeyA},
        // Unicode white space, not only ASCII: no-break space, ideographic space, line sep.
        ParseCase{"Ctrl+\u00a0KeyA\u3000", M::Control, Code::KeyA},
        ParseCase{"\u2028Alt+F13", M::Alt, Code::F13}, ParseCase{"Meta+KeyA", M::Super, Code::KeyA},
        ParseCase{"Super+KeyA", M::Super, Code::KeyA}, ParseCase{"Win+KeyA", M::Super, Code::KeyA},
        ParseCase{"Ctrl+OSLeft", M::Control, Code::MetaLeft},
        ParseCase{"Ctrl+MetaLeft", M::Control, Code::MetaLeft},
        ParseCase{"Alt+OSRight", M::Alt, Code::MetaRight},
        ParseCase{"Alt+VolumeDown", M::Alt, Code::AudioVolumeDown},
        ParseCase{"Alt+VolumeMute", M::Alt, Code::AudioVolumeMute},
        ParseCase{"Alt+VolumeUp", M::Alt, Code::AudioVolumeUp},
        ParseCase{"Alt+LaunchMediaPlayer", M::Alt, Code::MediaSelect},
        ParseCase{"KeyV+Ctrl", M::Control, Code::KeyV},
        ParseCase{"Alt+Ctrl+Shift+Win+F35", M::Alt | M::Control | M::Shift | M::Super, Code::F35},
        // Modifier keys themselves may be the key.
        ParseCase{"Ctrl+ShiftLeft", M::Control, Code::ShiftLeft}));

// A rejected text and the full message parse_hotkey must give for it.
struct RejectCase {
    std::string text;
    std::string error;
};

class ParseRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ParseRejects, WithItsMessage) {
    const auto& c = GetParam();
    auto parsed = parse_hotkey(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.message(), c.error) << c.text;
}

// Names are case-sensitive, so "ctrl" is unknown. An empty part is reported as unknown with
// nothing after the colon, whether it comes from an empty or blank text or from a leading,
// trailing or doubled "+". A text of modifiers only has no key, and a key alone needs a modifier.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseRejects,
    ::testing::Values(RejectCase{"ctrl+KeyV", "Unknown key: ctrl"},
                      RejectCase{"Ctrl+keyv", "Unknown key: keyv"},
                      // The first unknown part stops the parse, before the missing key matters.
                      RejectCase{"Ctrl+Foo+Shift", "Unknown key: Foo"},
                      RejectCase{"Ctrl+Foo+Bar", "Unknown key: Foo"},
                      RejectCase{"Ctrl+ Foo \t", "Unknown key: Foo"},
                      RejectCase{"Ctrl+Shift", "No key specified in hotkey string"},
                      RejectCase{"Ctrl+Super", "No key specified in hotkey string"},
                      RejectCase{"KeyV", "Hotkey must include at least one modifier key"},
                      RejectCase{"KeyA+KeyB", "Hotkey must include at least one modifier key"},
                      RejectCase{"", "Unknown key: "}, RejectCase{"   ", "Unknown key: "},
                      RejectCase{"Ctrl+", "Unknown key: "}, RejectCase{"+KeyA", "Unknown key: "},
                      RejectCase{"Ctrl++KeyA", "Unknown key: "},
                      RejectCase{"Ctrl+Cmd+KeyA", "Unknown key: Cmd"},
                      RejectCase{"Ctrl+F36", "Unknown key: F36"}));

// Equality and id() ignore the spelling: Meta, Super and Win give one modifier, and OSLeft and
// MetaLeft one key code.
TEST(ParseHotkey, SuperMetaAndWinAreTheSameHotKey) {
    const auto meta = parse_hotkey("Meta+KeyA").value();
    EXPECT_EQ(meta, parse_hotkey("Super+KeyA").value());
    EXPECT_EQ(meta, parse_hotkey("Win+KeyA").value());
    EXPECT_EQ(meta.id(), parse_hotkey("Win+KeyA").value().id());
    EXPECT_EQ(parse_hotkey("Ctrl+OSLeft").value().id(), parse_hotkey("Ctrl+MetaLeft").value().id());
}

TEST(KeyTable, HasEveryNameOnceAndEachParsesAsTheKey) {
    const auto names = key_names();
    // These counts fix the table size, so adding or removing a key name or alias must change 215
    // and 6 here as well.
    ASSERT_EQ(names.size(), 215u);
    ASSERT_EQ(key_aliases().size(), 6u);
    std::set<std::string_view> seen(names.begin(), names.end());
    EXPECT_EQ(seen.size(), names.size()) << "a key name appears twice";

    for (std::size_t i = 0; i < names.size(); ++i) {
        // Index i in key_names is used as the numeric value of Code, so the table must list names
        // in the enum's order.
        const auto code = static_cast<Code>(i);
        EXPECT_EQ(key_name(code), names[i]);
        auto parsed = parse_hotkey("Alt+" + std::string(names[i]));
        if (names[i] == "Super") {
            // Always the modifier, so it can never be the key.
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.message(), "No key specified in hotkey string");
            continue;
        }
        // Every other name, modifier keys such as ShiftLeft included, must parse as the key after
        // a real modifier.
        ASSERT_TRUE(parsed) << names[i];
        EXPECT_EQ(parsed->key, code) << names[i];
    }
}

TEST(KeyTable, RangesAreComplete) {
    // The first, last and some middle names of each numbered run are probed, so a gap at a range's
    // edge fails here; F35 is the last F key, F36 being rejected above.
    for (const char* name : {"KeyA", "KeyM", "KeyZ", "Digit0", "Digit9", "F1", "F24", "F35",
                             "Numpad0", "Numpad9", "Lang1", "Lang5"})
        EXPECT_TRUE(find_key(name)) << name;
}

// Builds ids for 4 modifier sets times every key code, 4 × 215 = 860 with the table above; the set
// holding that many values shows no two combinations share an id.
TEST(HotKeyId, DiffersForEveryCombination) {
    std::set<std::uint32_t> ids;
    const Modifiers sets[] = {M::Alt, M::Control, M::Control | M::Shift,
                              M::Alt | M::Control | M::Shift | M::Super};
    for (auto modifiers : sets)
        for (std::size_t i = 0; i < key_names().size(); ++i)
            ids.insert(HotKey{modifiers, static_cast<Code>(i)}.id());
    EXPECT_EQ(ids.size(), std::size(sets) * key_names().size());
}

TEST(HotKeyDebugForm, NamesModifiersKeyAndId) {
    const auto hotkey = parse_hotkey("Shift+Ctrl+KeyV").value();
    // The text gives Shift first but CONTROL is printed first, so the debug form lists modifiers
    // in a fixed order, not the input's.
    EXPECT_EQ(debug_string(hotkey), "HotKey { mods: CONTROL | SHIFT, key: KeyV, id: " +
                                        std::to_string(hotkey.id()) + " }");
}

} // namespace
} // namespace quillon::hotkey
