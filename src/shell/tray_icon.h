#pragma once

// A tray icon as a StatusNotifierItem on the session bus, its menu over com.canonical.dbusmenu.
// It registers with org.kde.StatusNotifierWatcher when one runs, and again whenever a watcher
// appears later, so hosts that start after the application still show it.

#include "util/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillon::shell {

struct TrayMenuItem {
    std::string id;
    std::string text;
};

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class ButtonState { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    ButtonState state = ButtonState::Up;
};

struct TrayIconOptions {
    std::string id;    // the item's Id, e.g. the application identifier
    std::string title; // the item's Title
    std::vector<std::uint8_t> icon_rgba;
    int icon_width = 0;
    int icon_height = 0;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = false;
    std::function<void(const std::string& item_id)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

class TrayIcon {
public:
    // Main thread only. Fails when there is no session bus or the item cannot be exported.
    static Result<std::unique_ptr<TrayIcon>> create(TrayIconOptions options);
    ~TrayIcon();

    // The bus name the item is exported under ("org.kde.StatusNotifierItem-<pid>-<n>").
    const std::string& bus_name() const;

    struct Impl;

private:
    explicit TrayIcon(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillon::shell
