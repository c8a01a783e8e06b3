/*
 * Records from a PulseAudio source into the caller's data callback. create checks the format, rate
 * and channel count, opens a corked record stream on the shared connection, registers for
 * connection failures, and waits until the stream is ready; play then uncorks it. On the loop's
 * thread, readable drains the buffered fragments, and FrameAssembler passes only whole frames to
 * on_data. Stream failure, termination and connection loss all end in report, which calls on_error
 * at most once. The destructor unhooks every callback under the loop's lock before letting go of
 * the connection.
 */
#include "platform/linux/pulse/pulse_input_stream.h"

#include <optional>
#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/sample.h>
#include <utility>

namespace quillon::pulse {
namespace {

// Short fragments keep the live waveform and the 100 ms audio pump fed steadily; the
// server's default for record streams can be as long as two seconds. Used when the stream's
// configuration leaves the choice to us.
constexpr pa_usec_t kFragmentUsec = 20'000;

// Maps to native-endian PulseAudio formats; any other format yields nothing, which create turns
// into an error.
std::optional<pa_sample_format_t> to_pulse(audio::SampleFormat format) {
    switch (format) {
    case audio::SampleFormat::U8:
        return PA_SAMPLE_U8;
    case audio::SampleFormat::I16:
        return PA_SAMPLE_S16NE;
    case audio::SampleFormat::I32:
        return PA_SAMPLE_S32NE;
    case audio::SampleFormat::F32:
        return PA_SAMPLE_FLOAT32NE;
    default:
        return std::nullopt;
    }
}

} // namespace

Result<std::unique_ptr<audio::InputStream>>
PulseInputStream::create(std::shared_ptr<PulseConnection> shared,
                         const std::optional<std::string>& source, const std::string& device_name,
                         const audio::StreamConfig& config, audio::SampleFormat format,
                         audio::DataCallback on_data, audio::ErrorCallback on_error) {
    auto pulse_format = to_pulse(format);
    if (!pulse_format)
        return fail("PulseAudio cannot deliver samples in the format " +
                    std::string(audio::sample_format_name(format)));
    pa_sample_spec spec{*pulse_format, config.sample_rate,
                        static_cast<std::uint8_t>(config.channels)};
    // Rejects specs the client library cannot describe, such as a zero rate or zero channels.
    if (!pa_sample_spec_valid(&spec))
        return fail("PulseAudio cannot record " + std::to_string(config.channels) +
                    " channels at " + std::to_string(config.sample_rate) + " Hz");
    pa_channel_map map;
    if (!pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
        return fail("PulseAudio has no channel layout for " + std::to_string(config.channels) +
                    " channels");

    std::unique_ptr<PulseInputStream> self(new PulseInputStream());
    self->m_connection = std::move(shared);
    self->m_device_name = device_name;
    self->m_format = format;
    // One frame is a sample of every channel: stereo I16 gives 4 bytes, so a 6-byte fragment
    // passes on 4 bytes and keeps 2.
    self->m_frames = FrameAssembler(pa_frame_size(&spec));
    self->m_on_data = std::move(on_data);
    self->m_on_error = std::move(on_error);

    auto& connection = *self->m_connection;
    MainloopLock lock(connection.mainloop());
    // The handler holds a raw pointer; the destructor removes it under this same lock before the
    // object goes away.
    self->m_failure_handler = connection.add_failure_handler(
        [raw = self.get()](const std::string& message) { raw->report(message); });
    self->m_stream = pa_stream_new(connection.context(), "Quillon capture", &spec, &map);
    // From here on, each failure return destroys self, whose destructor removes the handler and
    // releases any stream already made.
    if (!self->m_stream)
        return fail("Cannot create an audio stream: " + connection.last_error());
    pa_stream_set_state_callback(
        self->m_stream,
        [](pa_stream*, void* s) { static_cast<PulseInputStream*>(s)->state_changed(); },
        self.get());
    pa_stream_set_read_callback(
        self->m_stream,
        [](pa_stream*, std::size_t, void* s) { static_cast<PulseInputStream*>(s)->readable(); },
        self.get());

    pa_buffer_attr attr;
    // A value of -1 leaves these to the server; only fragsize, the size of one record delivery, is
    // chosen.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // config.fragment is taken in milliseconds. Example: 10 ms at 48 kHz stereo I16 is 480 frames,
    // so fragsize is 1920 bytes; unset, the 20 ms default gives 3840.
    const pa_usec_t fragment = config.fragment.count() > 0
                                   ? static_cast<pa_usec_t>(config.fragment.count()) * 1000
                                   : kFragmentUsec;
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment, &spec));
    // Started corked, so no data flows before play. ADJUST_LATENCY has the server honour fragsize.
    // DONT_MOVE makes the stream fail when its source vanishes rather than move elsewhere, which
    // state_changed reports.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_DONT_MOVE);
    // No source: the server places the stream by its own rules, on its default source.
    const char* device = source ? source->c_str() : nullptr;
    if (pa_stream_connect_record(self->m_stream, device, &attr, flags) < 0)
        return fail("Cannot open an audio stream on '" + device_name +
                    "': " + connection.last_error());
    pa_stream* stream = self->m_stream;
    bool settled = connection.wait_until([stream] {
        auto state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled)
        return fail("The sound server does not answer");
    if (pa_stream_get_state(stream) != PA_STREAM_READY)
        return fail("Cannot open an audio stream on '" + device_name +
                    "': " + connection.last_error());
    // Set only now, so state_changed reports failure or termination only for a stream that was
    // working; earlier failures come back from create.
    self->m_ready = true;
    return std::unique_ptr<audio::InputStream>(std::move(self));
}

PulseInputStream::~PulseInputStream() {
    // Without a connection there is neither a stream nor a handler to release.
    if (!m_connection)
        return;
    {
        MainloopLock lock(m_connection->mainloop());
        m_connection->remove_failure_handler(m_failure_handler);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            // Only a stream still in a good state is disconnected; a failed or terminated one is
            // just unreferenced.
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
                pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
    }
    // Callbacks run under the main loop's lock: with ours unset under it, none of this stream's
    // runs any more. The connection stays for the service's other users.
    m_connection.reset();
}

Result<void> PulseInputStream::play() {
    MainloopLock lock(m_connection->mainloop());
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        return fail("The audio stream on '" + m_device_name + "' has ended");
    // Outcome lives on this stack. wait_for cancels the operation on timeout, so the callback
    // cannot write here after play returns.
    struct Outcome {
        PulseConnection* connection;
        bool success = false;
    } outcome{m_connection.get()};
    auto* op = pa_stream_cork(
        m_stream, 0,
        [](pa_stream*, int success, void* data) {
            auto* o = static_cast<Outcome*>(data);
            o->success = success != 0;
            o->connection->signal();
        },
        &outcome);
    // Fails on a timeout, a cancelled operation, or a cork the server refused.
    if (!m_connection->wait_for(op) || !outcome.success)
        return fail("Cannot start the audio stream on '" + m_device_name +
                    "': " + m_connection->last_error());
    return ok();
}

void PulseInputStream::readable() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // One read callback can cover several fragments, so this loop keeps peeking until nothing
    // readable is left.
    while (pa_stream_readable_size(m_stream) > 0) {
        if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
            report("Cannot read from the audio stream: " + m_connection->last_error());
            return;
        }
        if (bytes == 0)
            return; // nothing buffered after all; peek asks for no drop then
        // A hole (data lost by the server) comes as a null pointer: skip it.
        if (data)
            deliver(static_cast<const std::uint8_t*>(data), bytes);
        // Every successful non-empty peek, hole or data, must be followed by a drop before the
        // next peek.
        pa_stream_drop(m_stream);
    }
}

void PulseInputStream::deliver(const std::uint8_t* data, std::size_t bytes) {
    const std::size_t sample_bytes = audio::sample_format_bytes(m_format);
    m_frames.push({data, bytes}, [&](std::span<const std::uint8_t> frames) {
        // The count passed is samples across all channels, not frames: 4 bytes of stereo I16 gives
        // 2.
        m_on_data(audio::InputBuffer(m_format, frames.data(), frames.size() / sample_bytes));
    });
}

void PulseInputStream::state_changed() {
    auto state = pa_stream_get_state(m_stream);
    if (m_ready && state == PA_STREAM_FAILED)
        report("The audio device '" + m_device_name + "' is no longer available (" +
               m_connection->last_error() + ")");
    else if (m_ready && state == PA_STREAM_TERMINATED)
        report("The sound server ended the audio stream on '" + m_device_name + "'");
    // Wakes create's wait_until, which watches for READY or a failed state.
    m_connection->signal();
}

void PulseInputStream::report(const std::string& message) {
    // A stream reports its end once, whichever of stream and connection notices it first.
    if (m_reported)
        return;
    m_reported = true;
    // With no error callback set, the end is still marked reported but nobody is told.
    if (m_on_error)
        m_on_error(message);
}

} // namespace quillon::pulse
