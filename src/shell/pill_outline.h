#pragma once

// The outline of a pill (a rectangle with fully rounded ends) inset by a margin in a window, as
// whole pixels: one run of columns a row. Without a compositor a window's clear pixels are drawn
// black, so a window that shows a pill on a transparent background is cut to this outline.

#include <vector>

namespace quillon::shell {

struct PixelRow {
    int y = 0;
    int x = 0;     // first column inside
    int width = 0; // columns inside, from x
};

// The rows of the pill that fills a width x height window but for `margin` pixels on every side;
// a pixel is inside when its centre is. Rows without a pixel inside are left out.
std::vector<PixelRow> pill_rows(int width, int height, int margin);

} // namespace quillon::shell
