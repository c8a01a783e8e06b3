#pragma once

// The attributes a window is built with. Defaults are the shell's; the application's
// configuration and the recording window set what they need.

#include <optional>
#include <string>

namespace quillon::shell {

struct WindowOptions {
    std::string label;
    std::string page = "index.html"; // key of the asset table, without the leading "/"
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height;
    std::optional<int> x, y; // fixed position of the top-left corner
    bool centered = false;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true; // takes the keyboard focus when shown
    bool always_on_top = false;
    bool transparent = false; // RGBA visual, window and webview background alpha 0
    // An on-screen display: a window that no window manager manages (override-redirect), so
    // none places, frames, lists, stacks or focuses it. It stays where it is put, is in no task
    // bar or pager, never asks for attention and is raised above every window (a fullscreen
    // one too) each time it is shown. It never takes the keyboard focus.
    bool on_screen_display = false;
    // The clear margin around the pill (a rectangle with fully rounded ends) that the page of a
    // transparent window draws. Where no compositor runs, the clear pixels would be drawn black:
    // the window is then cut to the pill.
    std::optional<int> pill_margin;
    // The window manager's close (Alt+F4, a task bar's Close) hides the window and keeps its
    // page, instead of ending it.
    bool hide_on_close = false;
    // Greyscale instead of subpixel (LCD) text antialiasing. WebKitGTK takes its font settings
    // from GTK's for the whole process, so one window asking for it sets it for all.
    bool disable_lcd_text = false;
};

} // namespace quillon::shell
