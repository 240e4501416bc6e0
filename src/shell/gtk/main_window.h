#pragma once
// The main window: a GtkWindow holding a WebKitWebView that shows the compiled-in page from
// the private scheme borvant://app/. The window host carries every operation to the UI
// thread, the thread of the GTK main loop, which made this window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <thread>

#include "shell/view_policy.h"
#include "shell/window_host.h"

namespace borvant::shell::gtk {

inline constexpr const char* pageScheme = "borvant";
inline constexpr const char* pageAddress = "borvant://app/index.html";
inline constexpr const char* pageOrigin = "borvant://app";

// How the host script talks to this view: every frame can post to the message handler and
// WebKit does not say which one did, so the secret tells the page's own messages apart.
PageTransport pageTransport();

class MainWindow final : public NativeWindow {
public:
    // Builds the window, attaches it to the host and loads the page; call on the UI thread
    // after gtk_init.
    MainWindow(const Options& options, WindowHost& host);

    void present();  // shows the window for the first time, centred

    bool post(std::function<void()> task) override;
    bool onUiThread() const override;
    void show() override;
    void hide() override;
    void unminimise() override;
    void setAlwaysOnTop(bool onTop) override;
    Size size() override;
    WindowPlacement placement() override;
    void place(const Rect& outer) override;
    bool isMaximised() override;
    void setTheme(Theme theme) override;
    Result<std::string> chooseFolder(const std::string& title) override;
    void deliver(const std::string& message) override;
    std::vector<Screen> screens() override;
    Result<void> openInBrowser(const std::string& address) override;
    bool showTray(const TrayOptions& tray) override;
    void setTrayTooltip(const std::string& text) override;
    void closeTray() override;

private:
    static void servePage(WebKitURISchemeRequest* request, gpointer self);
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer self);
    void dropNavigation(const std::string& address, NavigationAnswer answer, const char* what);

    // Frame and title bar around the content, in pixels, as the window manager draws them now;
    // nothing while the window is unmapped or not framed yet.
    std::optional<Size> liveFrame();
    // The frame of the window as a plain window (neither maximised, full-screen nor tiled), the
    // one its sizes are measured with: the last one seen, 0 x 0 before any.
    Size plainFrame() const;
    // The options' minimum, or less where the room the window is given is smaller.
    void applyMinimumSize(std::optional<Size> room = std::nullopt);

    const Options& options_;
    WindowHost& host_;
    std::thread::id uiThread_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string dataFolder_;
    std::optional<gboolean> systemPrefersDark_;
    std::optional<Size> plainFrame_;
};

}  // namespace borvant::shell::gtk
