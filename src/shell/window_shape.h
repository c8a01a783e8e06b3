#pragma once

// Keeps a transparent window that shows a pill looking like the pill alone. A compositor draws
// the window's clear pixels as see-through; without one they come out black, so the window is
// then cut to the pill's outline (X Shape). It follows the screen when a compositor starts or
// stops.

#include <gtk/gtk.h>

namespace quillon::shell {

// `width` x `height` is the window's size in logical pixels, `margin` the clear border around
// the pill. Lasts as long as the window.
void keep_pill_shape(GtkWidget* window, int width, int height, int margin);

} // namespace quillon::shell
