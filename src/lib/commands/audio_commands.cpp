// The microphone card's commands: the device list, the chosen device and the live level.

#include "audio/input_devices.h"
#include "config/settings.h"
#include "lib/command_registry.h"
#include "lib/commands/core_recorder.h"
#include "lib/commands/mic_level.h"
#include "lib/shared_app_state.h"

namespace quillon {
namespace {

using Json = nlohmann::json;

// Fails with "Recorder not initialized" unless the context carries the state and that state holds
// a shared app, so no caller dereferences a missing app.
Result<SharedQuillonApp*> shared_app(const CommandContext& c) {
    if (!c.state || !c.state->shared_app)
        return fail("Recorder not initialized");
    return c.state->shared_app.get();
}

// An absent text becomes JSON null, so the page sees null for "no device" rather than an empty
// string.
Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

} // namespace

QUILLON_COMMAND_BODY(list_audio_devices,
                     [](const CommandArgs&, const CommandContext&) -> Result<Json> {
                         // QTRY hands the device listing's error straight back to the page; on
                         // success the names become a JSON array.
                         return Json(QTRY(audio::list_input_device_names()));
                     });

QUILLON_COMMAND_BODY(get_audio_device,
                     [](const CommandArgs&, const CommandContext& c) -> Result<Json> {
                         // A settings file that cannot be loaded reads as no chosen device (null)
                         // rather than as an error.
                         auto settings = AppSettings::load_from_file(settings_path(c.app.get()));
                         return settings ? optional_text(settings->audio_device) : Json(nullptr);
                     });

QUILLON_COMMAND_BODY(set_audio_device,
                     [](const CommandArgs& args, const CommandContext& c) -> Result<Json> {
                         // Null means no chosen device; it is stored as such and passed on to the
                         // recorder swap.
                         auto device = args.nullable_text("device");
                         // The choice is saved before the recorder is swapped, so a failed save
                         // leaves the recorder untouched, while a failed swap afterwards still
                         // leaves the new device stored.
                         QTRY(settings::update(settings_path(c.app.get()),
                                               [&](AppSettings& s) { s.audio_device = device; }));
                         auto* shared = QTRY(shared_app(c));
                         // The new recorder takes over the level while the page shows it; otherwise
                         // the meter would keep repeating the replaced recorder's last level.
                         const bool monitoring = MIC_MONITORING.load();
                         auto swap = QTRY(commands::reinit_recorder(*shared, device, monitoring));
                         // Monitoring was off, so no level was asked for and the swap alone is the
                         // whole change.
                         if (!swap.level)
                             return Json(nullptr);
                         if (!*swap.level) {
                             // The replaced recorder's level stream is gone: the meter stops rather
                             // than freeze.
                             mic_level::stop();
                             return Error{swap.level->error()};
                         }
                         // Follow returns false when monitoring was stopped after MIC_MONITORING
                         // was read; the level stream just started on the new recorder then has no
                         // reader, so the recorder's monitoring is stopped again.
                         if (!mic_level::follow(swap.level->value()))
                             commands::stop_mic_monitoring(
                                 *shared); // stopped meanwhile: nobody reads this level
                         return Json(nullptr);
                     });

QUILLON_COMMAND_BODY(start_mic_monitor,
                     [](const CommandArgs&, const CommandContext& c) -> Result<Json> {
                         // Already on: a second start changes nothing rather than opening a second
                         // stream.
                         if (MIC_MONITORING.load())
                             return Json(nullptr);
                         auto* shared = QTRY(shared_app(c));
                         auto level = QTRY(commands::start_mic_monitoring(*shared));
                         // When the level thread cannot start, the recorder's monitoring begun
                         // just before is stopped again, so the recorder does not measure for
                         // nobody.
                         if (auto started = mic_level::start(std::move(level), c.app); !started) {
                             commands::stop_mic_monitoring(*shared);
                             return Error{started.error()};
                         }
                         return Json(nullptr);
                     });

QUILLON_COMMAND_BODY(stop_mic_monitor,
                     [](const CommandArgs&, const CommandContext& c) -> Result<Json> {
                         // The level thread is stopped before the QuillonApp mutex is taken, so
                         // the two locks are never held at once; with no shared app only the
                         // thread is stopped.
                         mic_level::stop();
                         if (c.state && c.state->shared_app)
                             commands::stop_mic_monitoring(*c.state->shared_app);
                         return Json(nullptr);
                     });

} // namespace quillon
