// Which held keys hold back a paste, as the X server's keymap reports them while keys are down.

#include "platform/linux/x11_input/x11_input_backend.h"
#include "x11_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::testing;

namespace {

using Names = std::vector<std::string>;

TEST(X11HeldKeys, ModifiersThatChangeThePasteAndTheHotKeysKeyAreReported) {
    if (!in_desktop_session())
        GTEST_SKIP() << "needs the X server of scripts/test-session";
    HeldKeys keys;
    ASSERT_TRUE(keys.ready());
    // A backend of its own, watching the key that types v, as it would with the default hot key.
    const unsigned v = keys.keycode("v");
    ASSERT_NE(v, 0u);
    auto backend = x11::make_input_backend([v] { return std::vector<unsigned>{v}; });

    struct Case {
        Names held; // keysyms
        Names reported;
        Names reported_for_terminal; // a Shift+Insert paste, which does not press Control
    };
    const std::vector<Case> cases = {
        {{}, {}, {}},
        {{"Shift_L"}, {"Shift"}, {"Shift"}},
        {{"Shift_R"}, {"Shift"}, {"Shift"}},
        {{"Shift_L", "Shift_R"}, {"Shift"}, {"Shift"}},
        {{"Alt_L"}, {"Alt"}, {"Alt"}},
        {{"ISO_Level3_Shift"}, {"AltGr"}, {"AltGr"}},
        {{"Super_L"}, {"Super"}, {"Super"}},
        // Ctrl+V presses Control itself; a held one changes nothing. Shift+Insert with Control
        // held is another key in several terminals.
        {{"Control_L"}, {}, {"Control"}},
        {{"Control_R"}, {}, {"Control"}},
        // A key that is neither a modifier nor the hot key's.
        {{"a"}, {}, {}},
        {{"v"}, {"V"}, {"V"}},
        {{"Control_L", "Shift_L", "v"}, {"Shift", "V"}, {"Control", "Shift", "V"}},
        {{"v", "Super_L", "Alt_L"}, {"Alt", "Super", "V"}, {"Alt", "Super", "V"}},
    };
    PasteShortcut terminal;
    terminal.modifier = NamedKey::Shift;
    terminal.key = NamedKey::Insert;
    terminal.uses_primary = true;
    for (const auto& c : cases) {
        std::string name;
        for (const auto& k : c.held)
            name += k + " ";
        SCOPED_TRACE("held: " + name);
        bool all_down = true;
        for (const auto& k : c.held)
            all_down = keys.down(k) && all_down;
        if (!all_down) {
            // Xvfb's default layout has every one of these keys; another layout may not.
            keys.release_all();
            ADD_FAILURE() << "the keyboard layout has no key for one of them";
            continue;
        }
        auto held = backend->held_keys_changing_paste(PasteShortcut{});
        ASSERT_TRUE(held) << held.message();
        EXPECT_EQ(held.value(), c.reported);
        auto held_for_terminal = backend->held_keys_changing_paste(terminal);
        ASSERT_TRUE(held_for_terminal) << held_for_terminal.message();
        EXPECT_EQ(held_for_terminal.value(), c.reported_for_terminal);
        keys.release_all();
        auto after = backend->held_keys_changing_paste(PasteShortcut{});
        ASSERT_TRUE(after) << after.message();
        EXPECT_EQ(after.value(), Names{}) << "after the release";
    }
}

} // namespace
