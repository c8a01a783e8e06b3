// Without an X server the paste fails with a message the user can act on, before it touches
// anything.

#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"
#include "x11_test_support.h"

#include <gtest/gtest.h>
#include <string>

using namespace quillon;
using quillon::testing::DisplayOverride;

TEST(X11InputWithoutDisplay, PasteFailsWithTheReason) {
    struct Case {
        const char* display;
        std::string message;
    };
    // An unset and an empty DISPLAY give the same message. An unreachable display is named in
    // quotes.
    const Case cases[] = {
        {nullptr, "Cannot connect to the X display: DISPLAY is not set"},
        {"", "Cannot connect to the X display: DISPLAY is not set"},
        {":4711", "Cannot connect to the X display \":4711\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(unset)");
        DisplayOverride display(c.display);
        // A fresh backend per case, so no connection carries over from the previous case.
        auto backend = x11::make_input_backend();
        // The second argument takes any value and ignores it.
        auto typed = InputSimulator(backend, [](auto) {}).type_text("words");
        ASSERT_FALSE(typed);
        EXPECT_EQ(typed.message(), c.message);

        // The injector fails with the same message as the paste.
        auto injector = backend->create_injector();
        ASSERT_FALSE(injector);
        EXPECT_EQ(injector.message(), c.message);
    }
}
