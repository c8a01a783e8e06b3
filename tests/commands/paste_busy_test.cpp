// The windows never wait for a paste. A paste holds the input simulator for as long as the
// focused window takes to fetch the text; a hot-key press meanwhile is refused at once, and
// the pages' sync commands, which take the QuillonApp mutex as the hot-key listener does,
// answer at once.

#include "command_rig.h"
#include "core/core_fixture.h"
#include "lib/core_bridge.h"

#include <future>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PasteBusy : public CoreFixture {};

template <typename F>
std::chrono::milliseconds time_of(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST_F(PasteBusy, APressDuringAPasteIsRefusedAtOnceAndThePagesGetTheirAnswers) {
    input_world->paste_takes = 2s; // the focused window takes the text only after 2 s
    auto app = make_app();
    CommandRig rig;
    rig.shared_app().app = app;
    auto& shared = rig.shared_app();

    handle->clear();
    ASSERT_TRUE(core_bridge::handle_hotkey(shared, handle, HotkeyAction::Press));
    speak(0.5);
    ASSERT_TRUE(core_bridge::handle_hotkey(shared, handle, HotkeyAction::Release));
    const auto waiting = [&] {
        const auto actions = input_world->actions();
        return std::find(actions.begin(), actions.end(), "wait for paste 2850ms") != actions.end();
    };
    for (int i = 0; i < 500 && !waiting(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(waiting()) << "the paste did not start";
    ASSERT_EQ(app->current_state(), AppState::Inputting);

    // The user presses the hot key again: the listener thread hands it to the core.
    const auto pressed_at = Clock::now();
    auto press = std::async(std::launch::async, [&] {
        return core_bridge::handle_hotkey(shared, handle, HotkeyAction::Press);
    });
    std::this_thread::sleep_for(20ms);
    CommandAnswer state, status;
    EXPECT_LT(time_of([&] { state = rig.call("get_current_state"); }), 100ms);
    EXPECT_LT(time_of([&] { status = rig.call("get_ws_status"); }), 100ms);
    EXPECT_TRUE(state.ok && status.ok) << state << " " << status;
    EXPECT_EQ(state.value, "inputting");
    EXPECT_EQ(status.value, "connected");
    ASSERT_EQ(press.wait_until(pressed_at + 100ms), std::future_status::ready)
        << "the press waited for the paste";
    EXPECT_TRUE(press.get());
    EXPECT_TRUE(capture->contains("Cannot handle hotkey in state inputting"));

    // The paste itself ends as usual, and the refused press is forgotten.
    ASSERT_TRUE(handle->wait_for("history_updated"));
    EXPECT_TRUE(wait_idle(*app));
}

} // namespace
} // namespace quillon::testing
