// A small GTK application that the X11 input tests paste into: one window with a multi-line
// text view that has the focus. It talks to the test over its standard streams:
//   it writes "ready <window id>" once the window is on screen;
//   "dump"  answers "text <byte count>", a newline, the text view's content and a newline;
//   "clear" empties the text view and answers "ok";
//   "quit"  (or the end of its input) ends it.

#include <cstdio>
#include <cstring>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <string>

namespace {

GtkTextView* g_view = nullptr;

std::string view_text() {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(g_view);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    std::string out(text);
    g_free(text);
    return out;
}

gboolean on_command(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return FALSE;
    }
    std::string command(line, length);
    g_free(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
        command.pop_back();

    if (command == "dump") {
        const std::string text = view_text();
        std::printf("text %zu\n", text.size());
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::printf("\n");
    } else if (command == "clear") {
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(g_view), "", 0);
        std::printf("ok\n");
    } else if (command == "quit") {
        gtk_main_quit();
        return FALSE;
    } else {
        std::printf("unknown\n");
    }
    std::fflush(stdout);
    return TRUE;
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
    std::printf("ready %lu\n", gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    std::fflush(stdout);
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = gtk_text_view_new();
    g_view = GTK_TEXT_VIEW(view);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_command, nullptr);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
