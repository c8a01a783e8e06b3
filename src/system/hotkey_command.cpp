#include "system/hotkey_command.h"

#include "config/settings.h"
#include "log/logging.h"

namespace quillon {

namespace {

// Ctrl+V and nothing else: the keystroke of the paste. With Shift, Alt or Super as well the
// paste does not match the grab.
bool is_paste_shortcut(const hotkey::HotKey& hotkey) {
    return hotkey.key == hotkey::Code::KeyV && hotkey.modifiers == hotkey::Modifier::Control;
}

} // namespace

Result<void> check_hotkey_text(std::string_view hotkey_text) {
    if (is_paste_shortcut(QTRY(hotkey::parse_hotkey(hotkey_text))))
        return fail(kPasteShortcutRefused);
    return ok();
}

std::string hotkey_for_startup(const std::string& saved, AppHandle* app) {
    auto checked = check_hotkey_text(saved);
    if (checked)
        return saved;
    logging::logger("quillon_lib")
        ->warn("The saved hotkey {} was refused: {}. Using {} until another one is set; "
               "settings.json keeps the saved text",
               saved, checked.message(), settings::default_hotkey);
    if (app)
        (void)app->emit("error", checked.message());
    return settings::default_hotkey;
}

Result<void> set_hotkey(const AppHandle& app, const std::string& hotkey_text,
                        HotkeyManagerCell& cell) {
    if (!cell.is_set())
        return fail("HotkeyManager not initialized");
    // Checked before the manager unregisters anything, so the old hot key stays.
    QTRY(check_hotkey_text(hotkey_text));
    // The lock spans the unregister and register calls, so the listener compares against
    // either the old or the new hot key, never a half-done change.
    QTRY(cell.with_manager(
        [&](HotkeyManager& manager) { return manager.register_str(hotkey_text); }));
    logging::logger("quillon_lib")->info("Hotkey updated: {}", hotkey_text);

    // Load, change and save under the record's lock, so a concurrent settings command does not
    // undo this change; an unreadable record is replaced by the defaults.
    return settings::update(settings_path(&app),
                            [&](AppSettings& settings) { settings.hotkey = hotkey_text; });
}

} // namespace quillon
