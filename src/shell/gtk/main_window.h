#pragma once
// The main window: a GtkWindow holding a WebKitWebView that shows the compiled-in page from
// the private scheme borvant://app/. It is the GTK back-end of the window contract
// (shell.h), which carries every operation to the UI thread, the thread of the GTK main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <thread>

#include "shell/page_channel.h"
#include "shell/shell.h"
#include "shell/view_policy.h"

namespace borvant::shell::gtk {

inline constexpr const char* pageScheme = "borvant";
inline constexpr const char* pageAddress = "borvant://app/index.html";
inline constexpr const char* pageOrigin = "borvant://app";

// How the host script talks to this view: every frame can post to the message handler and
// WebKit does not say which one did, so the secret tells the page's own messages apart.
PageTransport pageTransport();

class MainWindow final : public Context {
public:
    // The contract and its page channel only: no GTK yet, so that a second launch can be
    // handed over before the display is opened.
    explicit MainWindow(const Options& options);

    // Builds the window and loads the page; on the UI thread after gtk_init.
    void open();
    void present();  // shows the window for the first time, centred

private:
    bool post(std::function<void()> task) override;
    bool onUiThread() const override;
    void showImpl() override;
    void hideImpl() override;
    void unminimiseImpl() override;
    void setAlwaysOnTopImpl(bool onTop) override;
    Size sizeImpl() override;
    WindowPlacement placementImpl() override;
    void placeImpl(const Rect& outer) override;
    bool isMaximisedImpl() override;
    void setThemeImpl(Theme theme) override;
    Result<std::string> chooseFolderImpl(const std::string& title) override;
    void deliverImpl(const std::string& message) override;
    std::vector<Screen> screensImpl() override;
    Result<void> openInBrowserImpl(const std::string& address) override;
    bool showTrayImpl(const TrayOptions& tray) override;
    void setTrayTooltipImpl(const std::string& text) override;
    void closeTrayImpl() override;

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
    std::thread::id uiThread_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string dataFolder_;
    std::optional<gboolean> systemPrefersDark_;
    std::optional<Size> plainFrame_;
};

}  // namespace borvant::shell::gtk
