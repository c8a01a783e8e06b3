#include "system/input.h"

#include "log/logging.h"
#include "util/quit_signal.h"
#include "util/text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon {

namespace {

constexpr std::string_view kLogTarget = "quillon_lib::system::input";

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::string encode_utf8(char32_t c) {
    std::string out;
    text::append_utf8(out, static_cast<std::uint32_t>(c));
    return out;
}

// The keystroke itself. Any failure ends it at once; the caller then drops the injector, which
// releases the modifier if it is still down.
Result<void> press_paste_shortcut(KeyInjector& injector, const PasteShortcut& shortcut,
                                  const InputSimulator::Sleep& sleep) {
    QTRY(injector.press(shortcut.modifier));
    sleep(InputSimulator::kKeyDelay);
    QTRY(injector.click(shortcut.key));
    sleep(InputSimulator::kKeyDelay);
    QTRY(injector.release(shortcut.modifier));
    return ok();
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Waits until no key that would change the paste shortcut is down. The keys are the user's (or
// another program's), never ours: the injector has pressed nothing yet.
Result<void> wait_for_held_keys(InputBackend& backend, const PasteShortcut& shortcut,
                                const InputSimulator::Sleep& sleep) {
    auto held = QTRY(backend.held_keys_changing_paste(shortcut));
    if (held.empty())
        return ok();
    auto log = logging::logger(kLogTarget);
    log->info("Waiting for held keys before the paste: {}", joined(held));
    std::chrono::milliseconds waited{0};
    while (!held.empty()) {
        if (quit::requested())
            return fail("Paste stopped: the application is quitting");
        if (waited >= InputSimulator::kHeldKeyBound) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(InputSimulator::kHeldKeyBound);
            return fail(std::string(held.size() == 1 ? "The key " : "The keys ") + joined(held) +
                        (held.size() == 1 ? " was" : " were") + " still held down after " +
                        std::to_string(seconds.count()) +
                        " s, so the text was not pasted; it is on the clipboard");
        }
        sleep(InputSimulator::kHeldKeyPoll);
        waited += InputSimulator::kHeldKeyPoll;
        held = QTRY(backend.held_keys_changing_paste(shortcut));
    }
    log->debug("Held keys released after {} ms", waited.count());
    return ok();
}

// Gives the focused application time to take the transcript: at least kPasteDelay, then until
// it has received the text, at most kPasteBound after the keystroke in all.
PasteWait wait_for_focused_window(Clipboard& clipboard, const InputSimulator::Sleep& sleep) {
    auto log = logging::logger(kLogTarget);
    sleep(InputSimulator::kPasteDelay);
    const PasteWait outcome =
        quit::requested()
            ? PasteWait::Quitting
            : clipboard.wait_for_paste(InputSimulator::kPasteBound - InputSimulator::kPasteDelay);
    switch (outcome) {
    case PasteWait::Taken:
        log->debug("The focused window took the text");
        break;
    case PasteWait::TimedOut:
        log->warn(
            "The focused window did not take the text within {} s",
            std::chrono::duration_cast<std::chrono::seconds>(InputSimulator::kPasteBound).count());
        break;
    case PasteWait::Replaced:
        // The user copied something meanwhile, or a clipboard manager took the transcript over
        // (and serves it to the application that has yet to ask): putting the earlier text
        // back would destroy the one and make the other paste the earlier text.
        log->info("The clipboard changed hands during the paste (now {}): leaving it to its new "
                  "owner, the earlier clipboard is not restored",
                  clipboard.new_owner());
        break;
    case PasteWait::Quitting:
        log->info("The application is quitting: restoring the clipboard without waiting for the "
                  "focused window");
        break;
    case PasteWait::NoFocus:
        log->debug("No window had the keyboard focus: restoring the clipboard without waiting");
        break;
    }
    return outcome;
}

void restore_clipboard(Clipboard& clipboard, const std::optional<std::string>& saved) {
    auto log = logging::logger(kLogTarget);
    if (saved) {
        auto restored = clipboard.set_text(*saved);
        if (restored)
            log->debug("Clipboard contents restored");
        else
            log->warn("Failed to restore clipboard contents: {}", restored.message());
        return;
    }
    // Whatever was there besides text (an image, files) cannot be put back; clearing at least
    // keeps the transcript from lingering where the user did not put it.
    auto cleared = clipboard.clear();
    if (cleared)
        log->debug("Clipboard cleared (was empty before)");
    else
        log->debug("Failed to clear clipboard: {}", cleared.message());
}

// PRIMARY as it was before the paste, or nothing when it held no text or could not be read:
// it is then left with no owner afterwards.
std::optional<std::string> save_primary(Clipboard& clipboard) {
    auto log = logging::logger(kLogTarget);
    if (auto current = clipboard.get_primary_text(); current && current.value()) {
        log->debug("Saved the primary selection ({} chars)", count_code_points(*current.value()));
        return std::move(*current.value());
    }
    log->debug("The primary selection is empty or has no text");
    return std::nullopt;
}

void restore_primary(Clipboard& clipboard, const std::optional<std::string>& saved) {
    auto log = logging::logger(kLogTarget);
    if (auto restored = clipboard.restore_primary(saved); restored)
        log->debug(saved ? "Primary selection restored" : "Primary selection cleared (was empty)");
    else
        log->warn("Failed to restore the primary selection: {}", restored.message());
}

} // namespace

std::string describe_key(const Key& key) {
    if (const auto* named = std::get_if<NamedKey>(&key)) {
        switch (*named) {
        case NamedKey::Control:
            return "Control";
        case NamedKey::Meta:
            return "Meta";
        case NamedKey::Shift:
            return "Shift";
        case NamedKey::Insert:
            return "Insert";
        }
    }
    return encode_utf8(std::get<char32_t>(key));
}

std::string describe_shortcut(const PasteShortcut& shortcut) {
    return describe_key(shortcut.modifier) + "+" + describe_key(shortcut.key);
}

InputSimulator::InputSimulator(std::shared_ptr<InputBackend> backend, Sleep sleep)
    : m_backend(std::move(backend))
    , m_sleep(std::move(sleep)) {
    if (!m_sleep)
        m_sleep = [](std::chrono::milliseconds pause) { quit::sleep_for(pause); };
}

Result<void> InputSimulator::type_text(std::string_view text) const {
    auto log = logging::logger(kLogTarget);
    if (text.empty()) {
        log->debug("Text is empty, skipping input");
        return ok();
    }
    log->info("Typing via clipboard: {} chars", count_code_points(text));
    m_sleep(kSettleDelay);

    auto clipboard = QTRY(m_backend->open_clipboard());
    auto injector = QTRY(m_backend->create_injector());
    const PasteShortcut shortcut = QTRY(m_backend->paste_shortcut());
    if (!shortcut.application.empty())
        log->info("The focused window is {}: pasting with {}", shortcut.application,
                  describe_shortcut(shortcut));

    std::optional<std::string> saved;
    if (auto current = clipboard->get_text(); current && current.value()) {
        saved = std::move(*current.value());
        log->debug("Saved clipboard contents ({} chars)", count_code_points(*saved));
    } else {
        log->debug("Clipboard is empty or has no text");
    }

    std::optional<std::string> saved_primary;
    if (shortcut.uses_primary)
        saved_primary = save_primary(*clipboard);

    QTRY(clipboard->set_text(text));
    log->debug("Text copied to clipboard");
    // Without it the keystroke would paste whatever was selected last, into a shell.
    if (shortcut.uses_primary)
        QTRY(clipboard->share_with_primary(text));

    QTRY(wait_for_held_keys(*m_backend, shortcut, m_sleep));
    QTRY(clipboard->expect_paste());
    QTRY(press_paste_shortcut(*injector, shortcut, m_sleep));
    log->debug("Paste operation complete");

    // Only a clipboard that is still ours is put back. When it changed hands the wait ended
    // before the terminal may have read PRIMARY, so PRIMARY keeps the transcript too.
    if (wait_for_focused_window(*clipboard, m_sleep) != PasteWait::Replaced) {
        restore_clipboard(*clipboard, saved);
        if (shortcut.uses_primary)
            restore_primary(*clipboard, saved_primary);
    }

    log->info("Text input complete");
    return ok();
}

} // namespace quillon
