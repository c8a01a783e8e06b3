// A small GTK application that the X11 input tests paste into: one window with a multi-line
// text view that has the focus, or with the argument "entry" a one-line entry; with the argument
// "fullscreen" the window asks to be fullscreen. It talks to the test over its standard streams:
//   it writes "ready <window id>" once the window is on screen;
//   "dump"  answers "text <byte count>", a newline, the widget's content and a newline;
//   "clear" empties the widget and answers "ok";
//   "stall <ms>" answers "ok"; the next Ctrl+V then blocks the main loop that long before the
//           widget sees it, as a busy application does;
//   "quit"  (or the end of its input) ends it.

#include <cstdio>
#include <cstring>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <string>

namespace {

GtkTextView* g_view = nullptr;
GtkEntry* g_entry = nullptr;
guint g_stall_ms = 0;

std::string view_text() {
    if (g_entry)
        return gtk_entry_get_text(g_entry);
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
        if (g_entry)
            gtk_entry_set_text(g_entry, "");
        else
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(g_view), "", 0);
        std::printf("ok\n");
    } else if (command.rfind("stall ", 0) == 0) {
        g_stall_ms = static_cast<guint>(std::stoul(command.substr(6)));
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

// Runs before the focused widget's own handling of the key, which asks for the clipboard.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
    const bool paste = (event->state & GDK_CONTROL_MASK) != 0 &&
                       (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V);
    if (paste && g_stall_ms > 0) {
        g_usleep(static_cast<gulong>(g_stall_ms) * 1000);
        g_stall_ms = 0;
    }
    return FALSE;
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
    bool entry = false, fullscreen = false;
    for (int i = 1; i < argc; ++i) {
        entry = entry || std::strcmp(argv[i], "entry") == 0;
        fullscreen = fullscreen || std::strcmp(argv[i], "fullscreen") == 0;
    }
    if (fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(window));
    GtkWidget* view = entry ? gtk_entry_new() : gtk_text_view_new();
    if (entry)
        g_entry = GTK_ENTRY(view);
    else
        g_view = GTK_TEXT_VIEW(view);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_command, nullptr);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
