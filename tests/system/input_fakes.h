#pragma once

// Fakes of the clipboard and the key injector for unit tests of code that pastes text. One
// FakeInputWorld holds the clipboard, the keys held down and a log of every action in order,
// pauses included, so tests compare the whole sequence of a paste with one list.

#include "system/input.h"
#include "system/input_backend.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillon::testing {

struct FakeInputWorld {
    // Actions that a test can make fail, named as they appear in the log.
    struct Failures {
        bool open_clipboard = false;
        bool create_injector = false;
        bool get_text = false;
        bool set_text = false; // every set_text fails
        bool restore = false;  // only set_text calls after the first one fail
        bool clear = false;
        std::string key_action; // e.g. "press Control", "click v", "release Control"
        bool held_keys = false; // asking for the held keys fails
        bool expect_paste = false;
    };

    mutable std::mutex mutex;
    std::optional<std::string> clipboard; // nothing: the clipboard holds no text
    std::multiset<std::string> held_keys;
    // What the user holds, as the keyboard reports it: each question about held keys takes
    // the next entry, and the last one stays. Empty: nothing is ever held.
    std::vector<std::vector<std::string>> user_keys;
    std::size_t user_key_questions = 0;
    std::vector<std::string> log;
    Failures failures;
    int set_text_calls = 0;
    // How the wait for the focused application ends, and how long it really blocks first (the
    // longest it may block is the limit the paste gives).
    PasteWait paste_outcome = PasteWait::Taken;
    std::chrono::milliseconds paste_takes{0};
    // The focused application is a terminal: it pastes with Shift+Insert, and PRIMARY (nothing:
    // no text) is saved, shared and put back. The log then shows those steps as well.
    bool terminal_focused = false;
    std::optional<std::string> primary;
    bool primary_taken_by_user = false; // the user selected something during the paste

    void record(std::string entry) { log.push_back(std::move(entry)); }

    std::vector<std::string> actions() const {
        std::lock_guard lock(mutex);
        return log;
    }
    std::optional<std::string> clipboard_text() const {
        std::lock_guard lock(mutex);
        return clipboard;
    }
    std::multiset<std::string> keys_down() const {
        std::lock_guard lock(mutex);
        return held_keys;
    }
};

class FakeClipboard : public Clipboard {
public:
    explicit FakeClipboard(std::shared_ptr<FakeInputWorld> world)
        : m_world(std::move(world)) {}
    ~FakeClipboard() override {
        std::lock_guard lock(m_world->mutex);
        m_world->record("close clipboard");
    }

    Result<std::optional<std::string>> get_text() override {
        std::lock_guard lock(m_world->mutex);
        m_world->record("get text");
        if (m_world->failures.get_text)
            return fail("fake clipboard cannot be read");
        return m_world->clipboard;
    }
    Result<void> set_text(std::string_view text) override {
        std::lock_guard lock(m_world->mutex);
        m_world->record("set text \"" + std::string(text) + "\"");
        const bool restoring = m_world->set_text_calls++ > 0;
        if (m_world->failures.set_text || (restoring && m_world->failures.restore))
            return fail("fake clipboard refused the text");
        m_world->clipboard = std::string(text);
        return ok();
    }
    Result<void> clear() override {
        std::lock_guard lock(m_world->mutex);
        m_world->record("clear");
        if (m_world->failures.clear)
            return fail("fake clipboard cannot be cleared");
        m_world->clipboard.reset();
        return ok();
    }
    Result<void> expect_paste() override {
        std::lock_guard lock(m_world->mutex);
        m_world->record("expect paste");
        if (m_world->failures.expect_paste)
            return fail("fake clipboard cannot find the focused window");
        return ok();
    }
    Result<std::optional<std::string>> get_primary_text() override {
        std::lock_guard lock(m_world->mutex);
        m_world->record("get primary");
        return m_world->primary;
    }
    Result<void> share_with_primary(std::string_view text) override {
        std::lock_guard lock(m_world->mutex);
        m_world->record("share with primary");
        m_world->primary = std::string(text);
        return ok();
    }
    Result<void> restore_primary(const std::optional<std::string>& text) override {
        std::lock_guard lock(m_world->mutex);
        m_world->record(text ? "restore primary \"" + *text + "\"" : "restore primary: none");
        // The owner puts nothing back on a PRIMARY that has changed hands.
        m_world->primary = m_world->primary_taken_by_user ? "the user's selection" : text;
        return ok();
    }
    PasteWait wait_for_paste(std::chrono::milliseconds limit) override {
        std::chrono::milliseconds takes;
        PasteWait outcome;
        {
            std::lock_guard lock(m_world->mutex);
            m_world->record("wait for paste " + std::to_string(limit.count()) + "ms");
            takes = std::min(m_world->paste_takes, limit);
            outcome = m_world->paste_outcome;
        }
        std::this_thread::sleep_for(takes);
        return outcome;
    }

private:
    std::shared_ptr<FakeInputWorld> m_world;
};

// Honours the injector's contract: destroying it releases the keys it still holds.
class FakeKeyInjector : public KeyInjector {
public:
    explicit FakeKeyInjector(std::shared_ptr<FakeInputWorld> world)
        : m_world(std::move(world)) {}
    ~FakeKeyInjector() override {
        std::lock_guard lock(m_world->mutex);
        for (const auto& key : m_pressed) {
            m_world->record("drop injector: release " + key);
            m_world->held_keys.erase(m_world->held_keys.find(key));
        }
        m_world->record("drop injector");
    }

    Result<void> press(const Key& key) override { return act("press", key); }
    Result<void> release(const Key& key) override { return act("release", key); }
    Result<void> click(const Key& key) override { return act("click", key); }

private:
    Result<void> act(const std::string& what, const Key& key) {
        std::lock_guard lock(m_world->mutex);
        const std::string name = describe_key(key);
        const std::string action = what + " " + name;
        m_world->record(action);
        if (m_world->failures.key_action == action)
            return fail("fake injector failed to " + action);
        if (what == "press") {
            m_pressed.insert(name);
            m_world->held_keys.insert(name);
        } else if (what == "release") {
            if (auto it = m_pressed.find(name); it != m_pressed.end()) {
                m_pressed.erase(it);
                m_world->held_keys.erase(m_world->held_keys.find(name));
            }
        }
        return ok();
    }

    std::shared_ptr<FakeInputWorld> m_world;
    std::multiset<std::string> m_pressed;
};

class FakeInputBackend : public InputBackend {
public:
    explicit FakeInputBackend(std::shared_ptr<FakeInputWorld> world)
        : m_world(std::move(world)) {}

    Result<std::unique_ptr<Clipboard>> open_clipboard() override {
        {
            std::lock_guard lock(m_world->mutex);
            m_world->record("open clipboard");
            if (m_world->failures.open_clipboard)
                return fail("fake clipboard is unavailable");
        }
        return std::unique_ptr<Clipboard>(std::make_unique<FakeClipboard>(m_world));
    }
    Result<std::unique_ptr<KeyInjector>> create_injector() override {
        {
            std::lock_guard lock(m_world->mutex);
            m_world->record("create injector");
            if (m_world->failures.create_injector)
                return fail("fake injector is unavailable");
        }
        return std::unique_ptr<KeyInjector>(std::make_unique<FakeKeyInjector>(m_world));
    }
    Result<PasteShortcut> paste_shortcut() override {
        std::lock_guard lock(m_world->mutex);
        if (!m_world->terminal_focused)
            return PasteShortcut{};
        m_world->record("focused: terminal");
        return PasteShortcut{NamedKey::Shift, NamedKey::Insert, true, "a terminal"};
    }
    Result<std::vector<std::string>>
    held_keys_changing_paste(const PasteShortcut& shortcut) override {
        std::lock_guard lock(m_world->mutex);
        m_world->record(shortcut.modifier == NamedKey::Control ? "check keys"
                                                               : "check keys with Control");
        if (m_world->failures.held_keys)
            return fail("fake keyboard cannot be asked");
        const auto& seen = m_world->user_keys;
        if (seen.empty())
            return std::vector<std::string>{};
        return seen[std::min(m_world->user_key_questions++, seen.size() - 1)];
    }

private:
    std::shared_ptr<FakeInputWorld> m_world;
};

// An InputSimulator wired to `world`, whose pauses are recorded as "sleep <n>ms" instead of
// being slept.
inline InputSimulator make_fake_input_simulator(const std::shared_ptr<FakeInputWorld>& world) {
    return InputSimulator(std::make_shared<FakeInputBackend>(world),
                          [world](std::chrono::milliseconds pause) {
                              std::lock_guard lock(world->mutex);
                              world->record("sleep " + std::to_string(pause.count()) + "ms");
                          });
}

} // namespace quillon::testing
