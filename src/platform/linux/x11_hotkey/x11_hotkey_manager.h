#pragma once

// One client of the X11 hot-key service: its own display connection and its own thread, which
// alone touches the connection. Register and unregister run on that thread and wait for it.

#include "system/hotkey_service.h"

#include <X11/Xlib.h>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::x11 {

class X11HotkeyManager : public hotkey::GlobalHotkeyManager {
public:
    static Result<std::unique_ptr<X11HotkeyManager>>
    open(std::shared_ptr<hotkey::HotkeyEventQueue> events);
    ~X11HotkeyManager() override;

    Result<void> register_hotkey(const hotkey::HotKey& hotkey) override;
    Result<void> unregister_hotkey(const hotkey::HotKey& hotkey) override;

private:
    struct Grab {
        std::uint32_t id;
        unsigned keycode;
        unsigned modifiers; // X modifier mask, without Lock and NumLock
        bool held = false;  // folds the server's auto-repeat into one press
    };
    struct ModifierMasks {
        unsigned alt = Mod1Mask;
        unsigned super = Mod4Mask;
        unsigned num_lock = Mod2Mask;
    };

    X11HotkeyManager(Display* display, int wake_fd,
                     std::shared_ptr<hotkey::HotkeyEventQueue> events);

    Result<void> run_on_thread(std::function<Result<void>()> task);
    void thread_main();
    void run_pending_tasks();
    void handle_event(XEvent& event);
    void handle_press(const XKeyEvent& key);
    void handle_release(const XKeyEvent& key);

    Result<void> grab(const hotkey::HotKey& hotkey);
    Result<void> ungrab(std::uint32_t id);
    void ungrab_keys(unsigned keycode, unsigned modifiers);
    std::vector<unsigned> lock_variants(unsigned modifiers) const;
    unsigned x_modifiers(hotkey::Modifiers modifiers) const;

    Display* m_display;
    Window m_root;
    int m_wake_fd;
    std::shared_ptr<hotkey::HotkeyEventQueue> m_events;
    ModifierMasks m_masks;
    bool m_detectable_repeat = false;

    std::mutex m_tasks_mutex;
    struct Task {
        std::function<Result<void>()> work;
        std::promise<Result<void>> answer;
    };
    std::deque<Task> m_tasks;
    bool m_stopping = false;

    std::vector<Grab> m_grabs; // touched only on the thread
    std::thread m_thread;
};

} // namespace quillon::x11
