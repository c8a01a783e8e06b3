#pragma once

// Chromium reads the clipboard twice for one Ctrl+V, and so do Electron and CEF applications,
// which share its clipboard code. Its browser process reads the text the moment the V key goes
// down, before the page has seen the key (also when the page is busy, or then cancels the key);
// once the page has handled the key it reads again, and that read is the one that pastes. Taking
// the first read as the paste would put the earlier text back while a busy page has yet to ask.
//
// Its clipboard code asks into a property of its own name, CHROME_SELECTION: for such a reader
// the second whole delivery of the text is the paste. Every other reader pastes on its first.

#include <X11/Xlib.h>

namespace quillon::x11 {

class PasteReads {
public:
    explicit PasteReads(Display* display);

    // A new paste: no delivery seen yet.
    void start() { m_chromium_deliveries = 0; }
    // The focused client has received the paste's text in full, asked into `property`: true
    // when this is the read that pastes.
    bool pastes(Atom property);

private:
    Atom m_chromium_property;
    int m_chromium_deliveries = 0;
};

} // namespace quillon::x11
