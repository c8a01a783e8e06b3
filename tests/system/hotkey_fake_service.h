/*
 * The state that create_manager's managers change lives in one State held by shared_ptr, shared by
 * the service and every Manager. The test's refuse and set_fail_* switches therefore reach
 * managers already handed out, and the calls log shows what all of them did. Each accessor takes
 * State::mutex and returns copies, so the test can read while a manager is used on a listener
 * thread.
 */
#pragma once

// A global hot-key service in memory: it records the calls, refuses what the test says, and
// lets the test send events as the platform would.

#include "system/hotkey_service.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillon::testing {

class FakeHotkeyService : public hotkey::GlobalHotkeyService {
public:
    struct State {
        std::mutex mutex;
        std::set<std::uint32_t> registered;
        // Registration of these ids fails whether or not they are already registered.
        std::set<std::uint32_t> refused; // ids whose registration fails
        bool fail_create = false;
        bool fail_unregister = false;
        // Each attempt is recorded before its outcome is decided, so failed calls appear too.
        std::vector<std::string> calls; // "register <id>", "unregister <id>"
    };

    Result<std::unique_ptr<hotkey::GlobalHotkeyManager>> create_manager() override {
        std::lock_guard lock(m_state->mutex);
        // HotkeyManager::create prefixes this text, giving "Failed to create the global hotkey
        // manager: no display" in the manager tests.
        if (m_state->fail_create)
            return fail("no display");
        return std::unique_ptr<hotkey::GlobalHotkeyManager>(new Manager(m_state));
    }
    // A single queue per service; send pushes into it and the listener under test reads from it.
    hotkey::HotkeyEventQueue& events() override { return m_events; }

    void refuse(const hotkey::HotKey& hotkey) {
        std::lock_guard lock(m_state->mutex);
        m_state->refused.insert(hotkey.id());
    }
    void set_fail_create(bool value) {
        std::lock_guard lock(m_state->mutex);
        m_state->fail_create = value;
    }
    void set_fail_unregister(bool value) {
        std::lock_guard lock(m_state->mutex);
        m_state->fail_unregister = value;
    }
    std::set<std::uint32_t> registered() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->registered;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->calls;
    }
    void clear_calls() {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.clear();
    }

    void send(const hotkey::HotKey& hotkey, hotkey::KeyState state) {
        // Sends without checking registration, so a test can deliver events for ids no manager
        // holds.
        m_events.send({hotkey.id(), state});
    }

private:
    class Manager : public hotkey::GlobalHotkeyManager {
    public:
        explicit Manager(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}

        Result<void> register_hotkey(const hotkey::HotKey& hotkey) override {
            std::lock_guard lock(m_state->mutex);
            m_state->calls.push_back("register " + std::to_string(hotkey.id()));
            // An id already registered is refused as well, so registering the same hot key twice
            // needs an unregister in between.
            if (m_state->refused.count(hotkey.id()) || m_state->registered.count(hotkey.id()))
                return fail("taken by another client");
            m_state->registered.insert(hotkey.id());
            return ok();
        }
        Result<void> unregister_hotkey(const hotkey::HotKey& hotkey) override {
            std::lock_guard lock(m_state->mutex);
            m_state->calls.push_back("unregister " + std::to_string(hotkey.id()));
            // Because of the short-circuit, a forced failure skips the erase, and the id stays
            // registered.
            if (m_state->fail_unregister || !m_state->registered.erase(hotkey.id()))
                return fail("not registered");
            return ok();
        }

    private:
        std::shared_ptr<State> m_state;
    };

    // Created with the service; each Manager keeps its own reference, so the state lives as long
    // as any of them.
    std::shared_ptr<State> m_state = std::make_shared<State>();
    hotkey::HotkeyEventQueue m_events;
};

// Parses a text that the test knows to be valid.
inline hotkey::HotKey hotkey_of(std::string_view text) {
    return hotkey::parse_hotkey(text).value();
}

inline std::string register_call(std::string_view text) {
    // Builds the exact entry the fake records, so tests can compare whole calls lists against
    // expected sequences.
    return "register " + std::to_string(hotkey_of(text).id());
}
inline std::string unregister_call(std::string_view text) {
    return "unregister " + std::to_string(hotkey_of(text).id());
}

} // namespace quillon::testing
