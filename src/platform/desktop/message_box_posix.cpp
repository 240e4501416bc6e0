#include "platform/desktop/message_box.h"

#include <condition_variable>
#include <mutex>

#include <gtk/gtk.h>

#include "base/log.h"

namespace borvant::platform {

namespace {

// One box on GTK's own thread, centred and above other windows; returns once dismissed.
void runBox(const std::string& title, const std::string& text, GtkMessageType kind) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

struct PendingBox {
    std::string title, text;
    GtkMessageType kind;
    std::mutex mu;
    std::condition_variable dismissed;
    bool done = false;
};

gboolean runPendingBox(gpointer data) {
    auto* pending = static_cast<PendingBox*>(data);
    runBox(pending->title, pending->text, pending->kind);
    std::lock_guard lock(pending->mu);
    pending->done = true;
    pending->dismissed.notify_all();
    return G_SOURCE_REMOVE;
}

// The text always goes to the diagnostic log. While the desktop shell runs GTK's loop, a box
// shows it too and the caller waits until it is dismissed; elsewhere (tests, the test host)
// the log is all there is.
void showBox(const std::string& title, const std::string& text, GtkMessageType kind) {
    logLine(title + ": " + text);
    GMainContext* ui = g_main_context_default();
    if (g_main_context_is_owner(ui)) return runBox(title, text, kind);
    // GTK's loop holds the default context for as long as it runs: if this thread can take
    // it, no loop runs that could show a box (and GTK may not even be started).
    if (g_main_context_acquire(ui)) {
        g_main_context_release(ui);
        return;
    }

    PendingBox pending;
    pending.title = title;
    pending.text = text;
    pending.kind = kind;
    // An idle source always runs on GTK's thread (an invoke could run it right here).
    g_idle_add(runPendingBox, &pending);
    std::unique_lock lock(pending.mu);
    pending.dismissed.wait(lock, [&] { return pending.done; });
}

}  // namespace

void showMessage(const std::string& title, const std::string& text) {
    showBox(title, text, GTK_MESSAGE_INFO);
}

void showError(const std::string& title, const std::string& text) {
    showBox(title, text, GTK_MESSAGE_ERROR);
}

}  // namespace borvant::platform
