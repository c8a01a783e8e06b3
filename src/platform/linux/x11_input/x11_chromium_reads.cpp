#include "platform/linux/x11_input/x11_chromium_reads.h"

namespace quillon::x11 {

PasteReads::PasteReads(Display* display)
    : m_chromium_property(XInternAtom(display, "CHROME_SELECTION", False)) {}

bool PasteReads::pastes(Atom property) {
    if (property != m_chromium_property)
        return true;
    // The read as the key goes down, then the page's.
    return ++m_chromium_deliveries >= 2;
}

} // namespace quillon::x11
