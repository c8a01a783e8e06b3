/*
 * Builds the shared stream environment, the status setter, and the argument bundles that hand the
 * core's shared slots to a recording's session and to the keepalive loop.
 */
#include "core/app.h"

namespace quillon {

std::shared_ptr<const StreamEnvironment> StreamEnvironment::from_environment() {
    return std::make_shared<const StreamEnvironment>(
        StreamEnvironment{net::ServiceConfig::from_environment(), StreamTimings{}});
}

void set_ws_status(const AppHandlePtr& app, WsStatus& status, const std::string& text) {
    {
        // The lock is released before emitting, so the emit never runs under this leaf lock.
        std::lock_guard lock(status.mutex);
        status.text = text;
    }
    if (app)
        (void)app->emit("ws_status", text); // a window that misses it reads get_ws_status
}

WsStreamArgs QuillonApp::stream_args(AppHandlePtr app, AppSettings settings,
                                     SharedSampleBuffer samples, std::uint32_t sample_rate) const {
    return WsStreamArgs{std::move(app),
                        std::move(settings),
                        ws_handle,
                        stop_signal,
                        RecordingId{recordings, recordings->latest()},
                        std::move(samples),
                        sample_rate,
                        standby_stream,
                        ws_status,
                        recording_active,
                        stream_environment};
}

KeepaliveArgs QuillonApp::keepalive_args(AppHandlePtr app) const {
    return KeepaliveArgs{std::move(app), standby_stream, recording_active, ws_status,
                         stream_environment};
}

net::Task<> QuillonApp::clear_ws_handle(std::shared_ptr<WsHandleSlot> ws_handle) {
    // Empties the handle slot, dropping whatever handle it holds and, with it, that handle's audio
    // sender.
    auto slot = co_await ws_handle->lock();
    slot->reset();
}

} // namespace quillon
