#pragma once

// Owns the CLIPBOARD selection for this process. X11 keeps no copy of clipboard content: the
// owning client hands its text to every application that asks, for as long as it owns the
// selection. So the owner is a long-lived service with its own display connection and a thread
// that answers requests (TARGETS, TIMESTAMP, UTF8_STRING, text/plain;charset=utf-8, TEXT,
// STRING; texts larger than one request go by the INCR protocol) until another client takes the
// selection or the owner is destroyed.
//
// Each request is answered by its time stamp: with the text that the clipboard held at that
// server time, even when the text has changed since (a busy application asks late for the text
// of the keystroke it has just read); a request stamped CurrentTime gets the text of now.
//
// Thread-safe: every X call happens on the owner's thread; `own` and `disown` hand their work to
// it and wait for the answer.

#include "system/input_backend.h"
#include "util/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quillon::x11 {

class SelectionOwner {
public:
    static Result<std::shared_ptr<SelectionOwner>> start();
    ~SelectionOwner();

    // Takes the clipboard, which from now on holds `text`.
    Result<void> own(std::string text);
    // Leaves the clipboard with no owner and thus no content.
    Result<void> disown();
    // From now on, watches for the X client of the window `focus` (see FocusedReader) to take
    // the text the clipboard holds now. Requests the server has before this call are answered
    // first and do not count. Nothing: no window has the focus, and the wait ends at once
    // (`PasteWait::NoFocus`).
    Result<void> expect_paste(std::optional<unsigned long> focus);
    // Waits until that client has received a text target of it in full (an INCR transfer to its
    // end; Chromium's second read, see PasteReads) and then sent no request for a while (see
    // ReaderQuiet), for at most `limit`; early when the text stops being ours (another client
    // took the clipboard: `PasteWait::Replaced`) or the program quits. At the limit a text
    // already taken counts as taken.
    PasteWait wait_for_paste(std::chrono::milliseconds limit);
    // The window of the client that took the clipboard from us last; nothing when it was left
    // with no owner.
    std::optional<unsigned long> taken_over_by();

    enum class HandOver { Saved, Refused, TimedOut, NoManager };
    // Hands the text we own to the clipboard manager (the owner of CLIPBOARD_MANAGER), which
    // keeps it after we are gone, and waits at most `limit` for its answer. With no manager
    // running, or the clipboard not ours, it returns at once.
    HandOver hand_over(std::chrono::milliseconds limit);
    // True once the connection to the X server is lost; the owner then refuses every command
    // and a new one must be started.
    bool lost() const;

    // For a paste into a terminal the owner also holds PRIMARY, which most terminals paste;
    // requests for it are answered by the same rules.
    //
    // Takes PRIMARY with `text`, the clipboard's current text, as the same offer, so the watched
    // paste ends when the text is taken from either selection.
    Result<void> share_with_primary(std::string text);
    // Puts `text` on PRIMARY, or with nothing leaves it with no owner; when another client has
    // taken PRIMARY meanwhile (the user selected something), leaves it to that client.
    Result<void> restore_primary(std::optional<std::string> text);

    class Impl;

private:
    explicit SelectionOwner(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillon::x11
