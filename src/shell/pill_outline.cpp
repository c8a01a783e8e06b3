#include "shell/pill_outline.h"

#include <algorithm>
#include <cmath>

namespace quillon::shell {

std::vector<PixelRow> pill_rows(int width, int height, int margin) {
    std::vector<PixelRow> rows;
    const double left = margin, right = width - margin;
    const double top = margin, bottom = height - margin;
    if (right <= left || bottom <= top)
        return rows;
    // Fully rounded: the ends are half circles across the pill's shorter side.
    const double radius = std::min(right - left, bottom - top) / 2;
    for (int y = margin; y < height - margin; ++y) {
        const double centre_y = y + 0.5;
        // The distance into a rounded corner, up or down, from where the straight sides end.
        double dy = 0;
        if (centre_y < top + radius)
            dy = top + radius - centre_y;
        else if (centre_y > bottom - radius)
            dy = centre_y - (bottom - radius);
        const double inward = radius - std::sqrt(std::max(0.0, radius * radius - dy * dy));
        // Columns whose centres lie within [left + inward, right - inward].
        const int first = static_cast<int>(std::ceil(left + inward - 0.5));
        const int last = static_cast<int>(std::floor(right - inward - 0.5));
        if (last >= first)
            rows.push_back({y, first, last - first + 1});
    }
    return rows;
}

} // namespace quillon::shell
