#include "lib/commands/prompt_words.h"

#include <set>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillon::commands {
namespace {

icu::UnicodeString trim_white_space(const icu::UnicodeString& word) {
    int32_t begin = 0;
    int32_t end = word.length();
    while (begin < end && u_isUWhiteSpace(word.char32At(begin)))
        begin = word.moveIndex32(begin, 1);
    while (end > begin) {
        int32_t last = word.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(word.char32At(last)))
            break;
        end = last;
    }
    return icu::UnicodeString(word, begin, end - begin);
}

} // namespace

std::vector<std::string> clean_prompt_words(const std::vector<std::string>& words) {
    std::vector<std::string> kept;
    std::set<icu::UnicodeString> folded_seen;
    for (const auto& word : words) {
        icu::UnicodeString trimmed = trim_white_space(icu::UnicodeString::fromUTF8(word));
        if (trimmed.isEmpty())
            continue;
        // The root locale gives the full mapping (one letter may become several) and lowers a
        // word-final capital sigma to the final form, as the language-neutral rules say.
        icu::UnicodeString folded = trimmed;
        folded.toLower(icu::Locale::getRoot());
        if (!folded_seen.insert(folded).second)
            continue;
        std::string spelling;
        trimmed.toUTF8String(spelling);
        kept.push_back(std::move(spelling));
    }
    return kept;
}

} // namespace quillon::commands
