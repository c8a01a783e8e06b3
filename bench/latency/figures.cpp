/*
 * Percentiles of measured times and one printed row per phase, with names padded to a common
 * width.
 */
#include "figures.h"

#include <algorithm>
#include <cstdio>

namespace quillon::bench {

// Picks by rounding p × (n − 1): with 20 values, p 0.95 gives 18.55, so index 18. An empty list
// gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

void print_row(const std::string& name, const std::vector<double>& values) {
    // Padded by characters, not bytes: the phase names may hold an arrow.
    std::string padded = name;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). Names of 44 characters or
    // more get no padding.
    const auto characters =
        static_cast<std::size_t>(std::count_if(name.begin(), name.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    padded.append(characters < 44 ? 44 - characters : 0, ' ');
    std::printf("  %s median %8.1f ms   p95 %8.1f ms   (n=%zu)\n", padded.c_str(),
                percentile(values, 0.5), percentile(values, 0.95), values.size());
}

} // namespace quillon::bench
