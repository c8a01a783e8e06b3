#include "shell/message_dialog.h"

#include <gtk/gtk.h>

namespace quillon::shell {

void show_message_dialog(MessageKind kind, const std::string& title, const std::string& headline,
                         const std::string& detail) {
    if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr))
        return;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                               kind == MessageKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                               GTK_BUTTONS_CLOSE, "%s", headline.c_str());
    if (!detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // No other window of ours stands in front of it, so the task bar must list it.
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // The destroy reaches the X server before the program goes on to end.
    while (gtk_events_pending())
        gtk_main_iteration();
}

} // namespace quillon::shell
