#include "shell/gtk/main_window.h"

#include <algorithm>

#include "base/log.h"
#include "shell/gtk/context_menu.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/tray.h"
#include "shell/page_resource.h"
#include "shell/view_policy.h"

namespace borvant::shell::gtk {
namespace {

gboolean runPosted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    delete task;
    return G_SOURCE_REMOVE;
}

std::string folderUnder(const char* base, const std::string& name) {
    return std::string(base) + "/" + (name.empty() ? "borvant" : name) + "/webview";
}

}  // namespace

PageTransport pageTransport() {
    return {pageOrigin,
            PageChannel::evaluationTransport("((h) => (t) => h.postMessage(t))(window.webkit.messageHandlers.borvant)")};
}

MainWindow::MainWindow(const Options& options)
    : Context(options, pageTransport(), DesktopThread::Ui), options_(options) {}

void MainWindow::open() {
    uiThread_ = std::this_thread::get_id();
    const Options& options = options_;
    // The page's storage lives in the user's data folder, so it persists between runs.
    dataFolder_ = folderUnder(g_get_user_data_dir(), options.dataFolderName);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", dataFolder_.c_str(), "base-cache-directory",
        folderUnder(g_get_user_cache_dir(), options.dataFolderName).c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    // The page comes from memory under a scheme of its own: a stable origin for its storage.
    // Marked local, so that no web page in a frame can load it and reach the host.
    webkit_web_context_register_uri_scheme(context, pageScheme, servePage, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, pageScheme);
    webkit_security_manager_register_uri_scheme_as_local(security, pageScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(page().hostScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::borvant", G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content, "borvant");

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(context);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    if (!options.userAgent.empty()) webkit_settings_set_user_agent(settings, options.userAgent.c_str());
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    // The background shows until the page paints; drawn opaque in the given colour.
    GdkRGBA background{options.background[0] / 255.0, options.background[1] / 255.0,
                       options.background[2] / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    applyMinimumSize();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);

    attach();
    webkit_web_view_load_uri(view_, pageAddress);
}

void MainWindow::present() {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::servePage(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    if (!isPagePath(path)) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::string_view page = self->options_.page;
    GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.size()));
    webkit_uri_scheme_response_set_content_type(response, pageContentType);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void MainWindow::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    self->page().receive(text);
    g_free(text);
}

gboolean MainWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainWindow*>(data)->closeRequested();
    return TRUE;  // the window never closes by itself
}

gboolean MainWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    bool minimised = (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
                     (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    if (minimised) self->minimised();
    return FALSE;
}

// Sizes are outer sizes, frame and title bar included; GTK sizes the content. Once the
// window manager has framed the window, the content is sized so that the whole window
// has the size and the minimum of the options. The frame is learnt once, from the first
// plain window: while the window is maximised, restored or brought back from the tray,
// its frame and its size are read at different moments and may not match, and a frame
// learnt then would move the minimum and grow the window.
gboolean MainWindow::onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (self->plainFrame_) return FALSE;
    GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(self->window_));
    constexpr int notPlain = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                             GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_WITHDRAWN;
    auto frame = self->liveFrame();
    if (!frame || (frame->width == 0 && frame->height == 0) || (state & notPlain)) return FALSE;
    self->plainFrame_ = frame;
    self->applyMinimumSize();
    gtk_window_resize(GTK_WINDOW(self->window_), std::max(1, self->options_.width - frame->width),
                      std::max(1, self->options_.height - frame->height));
    return FALSE;
}

std::optional<Size> MainWindow::liveFrame() {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gdkWindow || !gtk_widget_get_mapped(window_)) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdkWindow, &frame);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return Size{std::max(0, frame.width - width), std::max(0, frame.height - height)};
}

Size MainWindow::plainFrame() const { return plainFrame_.value_or(Size{0, 0}); }

void MainWindow::applyMinimumSize(std::optional<Size> room) {
    Size frame = plainFrame();
    Size least{options_.minWidth, options_.minHeight};
    if (room) least = Size{std::min(least.width, room->width), std::min(least.height, room->height)};
    GdkGeometry hints{};
    hints.min_width = std::max(1, least.width - frame.width);
    hints.min_height = std::max(1, least.height - frame.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

gboolean MainWindow::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return trimContextMenu(menu) ? FALSE : TRUE;  // TRUE: handled, no menu
}

GtkWidget* MainWindow::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // A link that asks for a new window opens in the default browser.
    auto* self = static_cast<MainWindow*>(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && *uri) {
        auto opened = self->openInBrowser(uri);
        if (!opened) logLine("Could not open " + std::string(uri) + ": " + opened.error());
    }
    return nullptr;
}

// The app page never leaves the window. WebKit tells a main frame's document from a frame's
// only once its response arrives, so the top-level document is judged there: anything but
// the app page is dropped, and a web address opens in the default browser.
gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    std::string address = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    NavigationAnswer answer = answerTopNavigation(address, pageOrigin);
    if (answer == NavigationAnswer::Proceed) return FALSE;
    webkit_policy_decision_ignore(decision);
    static_cast<MainWindow*>(data)->dropNavigation(address, answer, "was cancelled");
    return TRUE;
}

// A top-level navigation away from the page did not happen; a web address opens in the browser.
void MainWindow::dropNavigation(const std::string& address, NavigationAnswer answer, const char* what) {
    if (answer != NavigationAnswer::OpenInBrowser) return logLine("The page's navigation to " + address + " " + what);
    logLine("The page's navigation to " + address + " " + what + "; it opens in the default browser");
    auto opened = openInBrowser(address);
    if (!opened) logLine("Could not open " + address + ": " + opened.error());
}

// A top-level navigation that failed before any answer (an unknown host, a refused port, a
// scheme nothing handles) never reached the response check: WebKit would show its error page
// in place of the app page. The app page stays, and the address is judged as above.
gboolean MainWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
    std::string address = failingUri ? failingUri : "";
    if (error && error->domain == WEBKIT_POLICY_ERROR) return TRUE;  // dropped above, already judged
    NavigationAnswer answer = answerTopNavigation(address, pageOrigin);
    if (answer == NavigationAnswer::Proceed) return FALSE;
    static_cast<MainWindow*>(data)->dropNavigation(address, answer, "failed here");
    return TRUE;
}

// The page's web process ended (a crash, out of memory, killed): the page opens again.
void MainWindow::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    logLine(std::string("The page's web process ended (") +
            (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash or end") +
            "); the page opens again");
    webkit_web_view_load_uri(view, pageAddress);
}

bool MainWindow::post(std::function<void()> task) {
    // An idle source keeps the order of posted tasks; g_main_context_invoke would run some at
    // once and others later. The main loop runs until the process ends, so it is never refused.
    g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(task)), nullptr);
    return true;
}

bool MainWindow::onUiThread() const { return std::this_thread::get_id() == uiThread_; }

void MainWindow::showImpl() {
    // A window hidden while minimised would otherwise be mapped minimised again.
    if (!gtk_widget_get_visible(window_)) gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::hideImpl() { gtk_widget_hide(window_); }

void MainWindow::unminimiseImpl() { gtk_window_deiconify(GTK_WINDOW(window_)); }

void MainWindow::setAlwaysOnTopImpl(bool onTop) { gtk_window_set_keep_above(GTK_WINDOW(window_), onTop); }

Size MainWindow::sizeImpl() {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    // A hidden window, or one not framed yet, is measured with the frame it had.
    auto live = liveFrame();
    Size frame = live && (live->width > 0 || live->height > 0) ? *live : plainFrame();
    return Size{width + frame.width, height + frame.height};
}

// Positions are the frame's top-left corner (the window's gravity is north-west), in GDK's
// pixels, as the monitor's work area is.
WindowPlacement MainWindow::placementImpl() {
    WindowPlacement now;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    Size outer = sizeImpl();
    now.outer = Rect{x, y, outer.width, outer.height};
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    GdkMonitor* monitor = gdkWindow ? gdk_display_get_monitor_at_window(display, gdkWindow) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        now.workArea = Rect{area.x, area.y, area.width, area.height};
    }
    constexpr int notPlain = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                             GDK_WINDOW_STATE_TILED;
    now.plain = !gdkWindow || !(gdk_window_get_state(gdkWindow) & notPlain);
    return now;
}

void MainWindow::placeImpl(const Rect& outer) {
    Size frame = plainFrame();
    applyMinimumSize(Size{outer.width, outer.height});
    gtk_window_move(GTK_WINDOW(window_), outer.x, outer.y);
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, outer.width - frame.width), std::max(1, outer.height - frame.height));
}

bool MainWindow::isMaximisedImpl() { return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE; }

void MainWindow::setThemeImpl(Theme theme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    if (!systemPrefersDark_) {
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        systemPrefersDark_ = dark;
    }
    gboolean dark = theme == Theme::System ? *systemPrefersDark_ : theme == Theme::Dark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

Result<std::string> MainWindow::chooseFolderImpl(const std::string& title) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
    std::string chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (path) chosen = path;
        g_free(path);
    }
    g_object_unref(dialog);
    return chosen;
}

void MainWindow::deliverImpl(const std::string& message) {
    std::string script = PageChannel::deliveryScript(message);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::vector<Screen> MainWindow::screensImpl() {
    std::vector<Screen> list;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return list;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        list.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                        static_cast<double>(scale), gdk_monitor_is_primary(monitor) != FALSE});
    }
    return list;
}

Result<void> MainWindow::openInBrowserImpl(const std::string& address) {
    GError* error = nullptr;
    // Unlike gtk_show_uri_on_window, this reports when nothing could open the address.
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "no program opens this address";
    g_clear_error(&error);
    return fail("无法打开链接: " + text);
}

bool MainWindow::showTrayImpl(const TrayOptions& tray) { return gtk::showTray(tray, SingleInstance::folder()); }

void MainWindow::setTrayTooltipImpl(const std::string& text) { gtk::setTrayTooltip(text); }

void MainWindow::closeTrayImpl() { gtk::closeTray(); }

}  // namespace borvant::shell::gtk
