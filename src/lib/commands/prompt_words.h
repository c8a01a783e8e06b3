#pragma once

// The vocabulary as the user typed it, cleaned before it is stored: blank words go, and of
// words that differ only in letter case the first spelling stays.

#include <string>
#include <vector>

namespace quillon::commands {

// Trims every word by the Unicode White_Space property, skips the empty ones and keeps the
// first of each group whose full lower-case forms are equal, in first-occurrence order.
std::vector<std::string> clean_prompt_words(const std::vector<std::string>& words);

} // namespace quillon::commands
