#include "lib/commands/history_reply.h"

#include "config/json_text.h"

namespace quillon::commands {

std::string history_reply_text(const std::vector<HistoryEntry>& entries) {
    // The keys, numbers and punctuation of one entry take well under 96 bytes.
    std::size_t size = 2;
    for (const auto& entry : entries)
        size += entry.text.size() + 96;
    std::string out;
    out.reserve(size);
    out += '[';
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry != entries.rbegin())
            out += ',';
        out += "{\"id\":";
        json::append_unsigned(out, entry->id);
        // In ASCII, as every reply reaches the page: the web view takes ASCII text over as it
        // is, where a single other character makes it convert the whole reply.
        out += ",\"text\":";
        json::append_ascii_string(out, entry->text);
        out += ",\"durationSecs\":";
        json::append_float(out, entry->durationSecs);
        out += ",\"createdAt\":";
        json::append_unsigned(out, entry->createdAt);
        out += '}';
    }
    out += ']';
    return out;
}

} // namespace quillon::commands
