/*
 * Checks the conversions between UTF-8 and Latin-1 and the keysyms given for named and character
 * keys. A UTF-8 sequence that is valid but outside Latin-1 becomes one '?' for each code point,
 * while an invalid sequence becomes one '?' for each byte it holds. A character key beyond Latin-1
 * gets the Unicode keysym, 0x1000000 plus its code point, as U+20AC does here.
 */
#include "platform/linux/x11_input/x11_text.h"

#include <gtest/gtest.h>

// After gtest: X headers define a macro None that gtest uses as a name.
#include <X11/X.h>
#include <X11/keysym.h>

using namespace quillon;
using namespace quillon::x11;

TEST(X11Text, Latin1ConversionKeepsWhatFitsAndMarksTheRest) {
    struct Case {
        std::string utf8;
        std::string latin1;
    };
    // Invalid input: the lone 0xC3 is one '?' and the space after it survives, the overlong pair
    // gives two and the surrogate's three bytes give three.
    const Case cases[] = {
        {"plain", "plain"},
        {"Grüße ÿ", "Gr\xFC\xDF"
                    "e \xFF"},
        {"你好 €", "?? ?"},
        {"emoji 👋!", "emoji ?!"},
        {"bad \xC3 byte", "bad ? byte"},             // truncated sequence
        {"overlong \xC0\xAF", "overlong ??"},        // overlong encoding of '/'
        {"surrogate \xED\xA0\x80", "surrogate ???"}, // UTF-16 surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
    }
    EXPECT_EQ(latin1_to_utf8("Gr\xFC\xDF"
                             "e \xFF"),
              "Grüße ÿ");
}

TEST(X11Text, KeysymsOfKeys) {
    struct Case {
        Key key;
        unsigned long keysym;
    };
    const Case cases[] = {
        {NamedKey::Control, XK_Control_L},
        {NamedKey::Meta, XK_Super_L},
        {U'v', XK_v},
        {U'é', XK_eacute},
        {U'€', 0x10020AC},
        {U'\n', NoSymbol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe_key(c.key));
        EXPECT_EQ(keysym_for(c.key), c.keysym);
    }
}
