#include "shell/gtk/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace borvant::shell::gtk {
namespace {

std::atomic<std::thread::id> uiThread{};

gboolean runPosted(gpointer data) {
    auto* f = static_cast<std::function<void()>*>(data);
    (*f)();
    delete f;
    return G_SOURCE_REMOVE;
}

}  // namespace

void adoptUiThread() { uiThread = std::this_thread::get_id(); }

bool onUiThread() { return uiThread.load() == std::this_thread::get_id(); }

void runOnUiThread(std::function<void()> f) {
    // An idle source keeps the order of posted functions; g_main_context_invoke would run
    // some at once and others later.
    g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(f)), nullptr);
}

}  // namespace borvant::shell::gtk
