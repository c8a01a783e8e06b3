// Without an X server the paste fails with a message the user can act on, before it touches
// anything.

#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace quillon;

namespace {

// Sets DISPLAY for the scope of one case and puts the old value back.
class DisplayOverride {
public:
    explicit DisplayOverride(const char* value) {
        if (const char* old = std::getenv("DISPLAY"))
            m_saved = old;
        if (value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~DisplayOverride() {
        if (m_saved)
            setenv("DISPLAY", m_saved->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> m_saved;
};

} // namespace

TEST(X11InputWithoutDisplay, PasteFailsWithTheReason) {
    struct Case {
        const char* display;
        std::string message;
    };
    const Case cases[] = {
        {nullptr, "Cannot connect to the X display: DISPLAY is not set"},
        {"", "Cannot connect to the X display: DISPLAY is not set"},
        {":4711", "Cannot connect to the X display \":4711\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(unset)");
        DisplayOverride display(c.display);
        auto backend = x11::make_input_backend();
        auto typed = InputSimulator(backend, [](auto) {}).type_text("words");
        ASSERT_FALSE(typed);
        EXPECT_EQ(typed.message(), c.message);

        auto injector = backend->create_injector();
        ASSERT_FALSE(injector);
        EXPECT_EQ(injector.message(), c.message);
    }
}
