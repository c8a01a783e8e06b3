/*
 * Checks that shown_text turns a saved hotkey text into the label shown to the user. Key codes
 * lose their prefixes (KeyV to V, Digit1 to 1, Numpad5 to Num5) and punctuation codes become their
 * characters. Modifiers, F keys and Space stay as written.
 */
#include "system/hotkey_shown.h"

#include <gtest/gtest.h>

namespace quillon::hotkey {
namespace {

struct Shown {
    const char* saved;
    const char* shown;
};

class HotkeyShownTest : public ::testing::TestWithParam<Shown> {};

TEST_P(HotkeyShownTest, ReadsAsTheKeyCapsOfThePages) {
    EXPECT_EQ(shown_text(GetParam().saved), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HotkeyShownTest,
    ::testing::Values(Shown{"Ctrl+Shift+KeyV", "Ctrl+Shift+V"}, Shown{"Alt+Digit1", "Alt+1"},
                      Shown{"Ctrl+Numpad5", "Ctrl+Num5"}, Shown{"Ctrl+Slash", "Ctrl+/"},
                      Shown{"Win+BracketLeft", "Win+["}, Shown{"Ctrl+Alt+F12", "Ctrl+Alt+F12"},
                      Shown{"Ctrl+Space", "Ctrl+Space"}));

} // namespace
} // namespace quillon::hotkey
