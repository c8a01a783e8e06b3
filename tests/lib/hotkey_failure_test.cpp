/*
 * Checks hotkey_failure, which turns a saved hot-key combination and a failure cause into the
 * message shown to the user. For the plain "Failed to register hotkey" cause, the message shortens
 * the key codes in the combination (KeyV to V, Digit1 to 1) and adds advice. Any other cause is
 * appended once after the same prefix.
 */
#include "lib/setup_hook.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// One row: the combination as saved, the cause that was reported, and the exact message expected
// back.
struct Failure {
    const char* saved;
    const char* cause;
    const char* message;
};

class HotkeyFailureTest : public ::testing::TestWithParam<Failure> {};

// The cause is told once; a refused combination names the hot key as the pages show it.
TEST_P(HotkeyFailureTest, SaysWhatKeepsTheHotKey) {
    EXPECT_EQ(hotkey_failure(GetParam().saved, GetParam().cause), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, HotkeyFailureTest,
    ::testing::Values(
        Failure{"Ctrl+Shift+KeyV", "Failed to register hotkey",
                "Failed to register hotkey: Ctrl+Shift+V is already in use by another program. "
                "Quit that program or free the key there, then start Quillon again."},
        Failure{"Alt+Digit1", "Failed to register hotkey",
                "Failed to register hotkey: Alt+1 is already in use by another program. "
                "Quit that program or free the key there, then start Quillon again."},
        Failure{"Ctrl+Nope", "Unknown key: Nope", "Failed to register hotkey: Unknown key: Nope"},
        Failure{"Ctrl+KeyV", "Failed to create the global hotkey manager: no display",
                "Failed to register hotkey: Failed to create the global hotkey manager: no "
                "display"}));

} // namespace
} // namespace quillon
