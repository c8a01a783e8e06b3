/*
 * Tests the keepalive loop that keeps a standby websocket connection open to the local speech
 * service. A fixture built on the streaming rig spawns the loop on the rig's runtime. The tests
 * watch four things: the "ws_status" events sent to the fake app, the ping frames the service
 * receives, the log messages and the standby slot. They cover retrying when connecting fails,
 * reconnecting after a failed ping, waiting while the shared recording_active flag says a
 * recording holds the connection, skipping pings during a recording, and a recording that borrows
 * the standby and gives it back.
 */
#include "streaming_rig.h"

namespace quillon::streaming_test {
namespace {

class StandbyConnection : public StreamingRig {
protected:
    void start_loop() {
        // The loop's arguments come from the shared core, so the loop uses the same standby slot,
        // recording flag, status and stream environment as the sessions the tests start.
        rt.spawn("ws_keepalive_loop", QuillonApp::ws_keepalive_loop(core.keepalive_args(app)));
    }

    // Compares only a prefix because more statuses keep arriving as the loop retries. It polls for
    // up to five seconds until the first statuses match in order.
    bool statuses_begin_with(const std::vector<nlohmann::json>& expected) {
        return eventually([&] {
            auto got = status_events();
            return got.size() >= expected.size() &&
                   std::equal(expected.begin(), expected.end(), got.begin());
        });
    }

    // Each Ping frame adds one, since the comparison's bool converts to 0 or 1.
    int pings_received() {
        int n = 0;
        for (const auto& f : service.frames())
            n += f.kind == Service::Frame::Kind::Ping;
        return n;
    }
};

TEST_F(StandbyConnection, RetriesAnUnreachableServiceAfterEachFailure) {
    // Starting and then stopping the service gives a config for an address where nothing listens
    // any more, so every connect attempt is refused.
    start_service();
    auto config = service.config();
    service.stop();
    use_config(config);
    start_loop();
    // With the rig's 150 ms retry delay, two failed attempts fit well inside the five-second poll.
    EXPECT_TRUE(statuses_begin_with({"connecting", "failed", "connecting", "failed"}))
        << status_events().size();
    EXPECT_TRUE(eventually([&] {
        for (const auto& w : warnings())
            if (w.rfind("WS keepalive: connect failed after ", 0) == 0 &&
                w.ends_with("ms: Connection refused"))
                return true;
        return false;
    }));
    EXPECT_TRUE(logged("[WS keepalive] waiting 5s before retry"));
    // The loop may be anywhere in its cycle when this runs. The first four characters "conn"
    // accept both "connecting" and "connected", and "failed" covers the other half of the cycle.
    EXPECT_EQ(core.ws_status->get().substr(0, 4) == "conn" || core.ws_status->get() == "failed",
              true);
}

TEST_F(StandbyConnection, KeepsAConnectionOpenAndPingsIt) {
    start_service();
    start_loop();
    EXPECT_TRUE(statuses_begin_with({"connecting", "connected"}));
    EXPECT_TRUE(eventually([&] { return standby() != nullptr; }));
    // The ping interval is 100 ms, so two pings should arrive soon after the connection opens.
    EXPECT_TRUE(eventually([&] { return pings_received() >= 2; }));
    EXPECT_TRUE(logged("WS keepalive: connecting..."));
    EXPECT_TRUE(eventually([&] { return logged("[WS keepalive] ping OK — stream healthy"); }));
    EXPECT_EQ(service.connections(), 1);
    EXPECT_EQ(core.ws_status->get(), "connected");

    // A recording takes the standby connection and gives it back.
    capture->clear();
    // The session finds the standby in its slot and streams over it instead of connecting.
    start_session();
    auto handle = take_handle();
    ASSERT_TRUE(handle);
    // Raising the stop signal stands in for the key release, and `finish` then closes the audio
    // queue.
    core.stop_signal->raise();
    EXPECT_EQ(finish(*handle).status, ResultChannel::Status::Value);
    ASSERT_TRUE(session_ended());
    EXPECT_TRUE(logged("WS stream task: using pre-established connection"));
    // Still a single connection, so the recording used the standby and no new connection was
    // opened.
    EXPECT_EQ(service.connections(), 1);
}

TEST_F(StandbyConnection, ReconnectsAfterAPingFails) {
    start_service();
    start_loop();
    ASSERT_TRUE(eventually([&] { return standby() != nullptr; }));
    // With the connection gone, the loop's next ping fails, and that starts the reconnect path.
    service.drop_connections();
    EXPECT_TRUE(eventually([&] { return logged("WS keepalive: ping failed, will reconnect"); }));
    // A second connection is the loop's reconnect.
    EXPECT_TRUE(service.wait_for_connections(2));
    auto events = status_events();
    auto failed = std::find(events.begin(), events.end(), nlohmann::json("failed"));
    ASSERT_NE(failed, events.end());
    EXPECT_TRUE(eventually([&] {
        auto now = status_events();
        // The statuses run "connecting", "connected" and "failed" before the reconnect, so the new
        // attempt shows at indices 3 and 4.
        return now.size() >= 5 && now[3] == "connecting" && now[4] == "connected";
    })) << nlohmann::json(status_events()).dump();
}

TEST_F(StandbyConnection, WaitsWhileARecordingHoldsTheConnection) {
    start_service();
    core.recording_active->store(true); // a recording took the slot before the loop's first look
    start_loop();
    EXPECT_TRUE(eventually([&] {
        return logged("[WS keepalive] no stream but recording_active=true — waiting for stream "
                      "return");
    }));
    // One full ping interval passes with the flag set, and no connection opens, so the loop did
    // not connect while the flag said a recording held the slot.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service.connections(), 0);

    core.recording_active->store(false); // the session ended without a connection
    EXPECT_TRUE(service.wait_for_connections(1));
    EXPECT_TRUE(statuses_begin_with({"connecting", "connected"}));
}

TEST_F(StandbyConnection, SkipsThePingWhileRecording) {
    start_service();
    start_loop();
    ASSERT_TRUE(eventually([&] { return standby() != nullptr; }));
    // With a standby in place, setting the flag should make the loop skip its ping instead of
    // sending one.
    core.recording_active->store(true);
    EXPECT_TRUE(
        eventually([&] { return logged("[WS keepalive] recording active — skipping ping"); }));
    // Cleared again so the loop goes back to pinging before the fixture is torn down.
    core.recording_active->store(false);
}

} // namespace
} // namespace quillon::streaming_test
