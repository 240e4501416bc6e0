// The Linux message box once GTK runs: a titled information box with one button, shown on
// GTK's thread, that keeps its caller waiting until the user dismisses it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/desktop/message_box.h"

namespace borvant {
namespace {

struct SeenBox {
    std::atomic<bool>* callerReturned = nullptr;
    bool found = false;
    bool callerReturnedWhileShown = false;
    std::string title, text;
};

// Runs inside the box's own loop: records the box and presses its button.
gboolean answerBox(gpointer data) {
    auto* seen = static_cast<SeenBox*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
        seen->found = true;
        seen->title = gtk_window_get_title(GTK_WINDOW(w->data));
        gchar* text = nullptr;
        g_object_get(w->data, "text", &text, nullptr);
        seen->text = text ? text : "";
        g_free(text);
        seen->callerReturnedWhileShown = seen->callerReturned->load();
        gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
    return seen->found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST(LinuxMessageBox, WithoutARunningLoopTheTextGoesToTheLogAndTheCallerGoesOn) {
    // GTK is started but no thread runs its loop, so no box could ever be shown or dismissed.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    testing::internal::CaptureStderr();
    auto call = std::async(std::launch::async, [] { platform::showMessage("联动通达信失败", "股票代码格式不正确: 1"); });
    if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "the caller waits on a box that no loop can show\n");
        std::_Exit(1);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("联动通达信失败: 股票代码格式不正确: 1\n"), std::string::npos) << log;
}

TEST(LinuxMessageBox, ShowsTheTitledTextAndBlocksItsCallerUntilDismissed) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    std::atomic<bool> callerReturned{false};
    SeenBox seen;
    seen.callerReturned = &callerReturned;
    guint answering = g_timeout_add(50, answerBox, &seen);

    // GTK's loop runs as in the program, until the caller returns or 20 seconds pass.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    guint limit = g_timeout_add_seconds(20, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    // The caller starts once the loop runs, as every caller in the program does; started
    // before, it could find no loop yet and only log the message.
    std::thread caller;
    auto startCaller = [&] {
        caller = std::thread([&] {
            platform::showMessage("联动通达信失败", "股票代码格式不正确: 12345");
            callerReturned = true;
            g_idle_add([](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
        });
    };
    g_idle_add([](gpointer start) { (*static_cast<decltype(startCaller)*>(start))(); return G_SOURCE_REMOVE; }, &startCaller);
    g_main_loop_run(loop);
    if (!callerReturned) {
        // The caller still waits on a box nobody answered: it cannot be joined.
        std::fprintf(stderr, "the message box was never shown or never returned\n");
        std::_Exit(1);
    }
    caller.join();
    // Neither source may outlive what it points to.
    g_source_remove(limit);
    if (!seen.found) g_source_remove(answering);
    g_main_loop_unref(loop);

    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "联动通达信失败");
    EXPECT_EQ(seen.text, "股票代码格式不正确: 12345");
    EXPECT_FALSE(seen.callerReturnedWhileShown);
}

}  // namespace
}  // namespace borvant
