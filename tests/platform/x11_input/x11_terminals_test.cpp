// Which focused applications are terminals, by their WM_CLASS, and the keystroke each gets.

#include "platform/linux/x11_input/x11_terminals.h"

#include <gtest/gtest.h>

using namespace quillon;
using namespace quillon::x11;

// Each row pairs a WM_CLASS (instance, class) with whether is_terminal must call it a terminal. A
// match on either name is enough, the rows mix upper and lower case, and a name that only contains
// a terminal's name, like "xterminal-notes" or "Sterm", must not match, nor may the empty pair.
TEST(X11Terminals, TerminalsAreKnownByInstanceOrClassWhateverTheirCase) {
    struct Case {
        WindowClass window_class;
        bool terminal;
    };
    const Case cases[] = {
        // As Debian's terminals set them.
        {{"gnome-terminal-server", "Gnome-terminal"}, true},
        {{"konsole", "konsole"}, true},
        {{"xterm", "XTerm"}, true},
        {{"kitty", "kitty"}, true},
        {{"Alacritty", "Alacritty"}, true},
        {{"xfce4-terminal", "Xfce4-terminal"}, true},
        {{"urxvt", "URxvt"}, true},
        {{"st-256color", "St"}, true},
        {{"stterm-256color", "stterm"}, true},
        // By one of the two names alone.
        {{"", "org.gnome.Console"}, true},
        {{"kgx", ""}, true},
        {{"something", "Tilix"}, true},
        // Applications that paste with Ctrl+V.
        {{"Navigator", "firefox-esr"}, false},
        {{"chromium", "Chromium"}, false},
        {{"soffice", "libreoffice-writer"}, false},
        {{"mousepad", "Mousepad"}, false},
        // A name that merely contains a terminal's.
        {{"xterminal-notes", "Sterm"}, false},
        {{"", ""}, false},
    };
    // Each failure prints both names, so the failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(is_terminal(c.window_class), c.terminal)
            << c.window_class.instance << " / " << c.window_class.name;
}

// A terminal gets Shift+Insert with uses_primary set, and its instance name becomes the
// application.
TEST(X11Terminals, TerminalsGetShiftInsertOnBothSelectionsAndEverythingElseCtrlV) {
    const PasteShortcut terminal = paste_shortcut_for(WindowClass{"xterm", "XTerm"});
    EXPECT_EQ(describe_shortcut(terminal), "Shift+Insert");
    EXPECT_TRUE(terminal.uses_primary);
    EXPECT_EQ(terminal.application, "xterm");

    // Chromium and an empty optional, where there is no window class, must both fall back to
    // Control+v with no PRIMARY and an empty application name.
    for (const auto& other : {std::optional<WindowClass>{WindowClass{"chromium", "Chromium"}},
                              std::optional<WindowClass>{}}) {
        const PasteShortcut shortcut = paste_shortcut_for(other);
        EXPECT_EQ(describe_shortcut(shortcut), "Control+v");
        EXPECT_FALSE(shortcut.uses_primary);
        EXPECT_EQ(shortcut.application, "");
    }
}
