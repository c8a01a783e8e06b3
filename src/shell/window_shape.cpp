#include "shell/window_shape.h"

#include "shell/pill_outline.h"

namespace quillon::shell {
namespace {

struct PillShape {
    int width = 0;
    int height = 0;
    int margin = 0;
};

void apply_shape(GtkWidget* window, const PillShape& shape) {
    if (gdk_screen_is_composited(gtk_widget_get_screen(window))) {
        // The compositor shows the clear margin as it is; a shape would only cut the pill's
        // soft edge.
        gtk_widget_shape_combine_region(window, nullptr);
        return;
    }
    cairo_region_t* region = cairo_region_create();
    for (const PixelRow& row : pill_rows(shape.width, shape.height, shape.margin)) {
        cairo_rectangle_int_t line{row.x, row.y, row.width, 1};
        cairo_region_union_rectangle(region, &line);
    }
    gtk_widget_shape_combine_region(window, region);
    cairo_region_destroy(region);
}

void on_composited_changed(GdkScreen*, gpointer data) {
    auto* window = GTK_WIDGET(data);
    auto* shape = static_cast<PillShape*>(g_object_get_data(G_OBJECT(window), "quillon-pill"));
    if (shape)
        apply_shape(window, *shape);
}

} // namespace

void keep_pill_shape(GtkWidget* window, int width, int height, int margin) {
    auto* shape = new PillShape{width, height, margin};
    g_object_set_data_full(G_OBJECT(window), "quillon-pill", shape,
                           [](gpointer data) { delete static_cast<PillShape*>(data); });
    apply_shape(window, *shape);
    // Tied to the window: the handler goes when the window does.
    g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed",
                            G_CALLBACK(on_composited_changed), window,
                            static_cast<GConnectFlags>(0));
}

} // namespace quillon::shell
