#include "shell/gtk/tray.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <memory>
#include <vector>

#include "base/log.h"

namespace borvant::shell::gtk {
namespace {

struct Tray {
    TrayKind kind = TrayKind::Absent;
    AppIndicator* indicator = nullptr;
    GtkStatusIcon* statusIcon = nullptr;
    GtkWidget* menu = nullptr;
    std::vector<std::unique_ptr<std::function<void()>>> handlers;
};

Tray& tray() {
    static Tray instance;
    return instance;
}

bool hasStatusNotifierHost() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, &error);
    bool owned = false;
    if (reply) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        owned = has;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return owned;
}

bool hasX11TrayManager() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    Atom selection = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, selection) != None;
}

GdkPixbuf* iconFromIco(std::string_view bytes) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", &error);
    if (!loader) {
        g_clear_error(&error);
        return nullptr;
    }
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

void runHandler(GtkMenuItem*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

GtkWidget* buildMenu(const TrayOptions& options) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : options.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.title.c_str());
        gtk_widget_set_tooltip_text(entry, item.hint.c_str());
        tray().handlers.push_back(std::make_unique<std::function<void()>>(item.onClick));
        g_signal_connect(entry, "activate", G_CALLBACK(runHandler), tray().handlers.back().get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    return menu;
}

void popUpMenu() { gtk_menu_popup_at_pointer(GTK_MENU(tray().menu), nullptr); }

// The AppIndicator takes its icon by file name: the ICO becomes a PNG in a folder of ours.
bool showIndicator(const TrayOptions& options, const std::string& iconFolder, GdkPixbuf* icon) {
    std::string file = iconFolder + "/borvant-tray.png";
    if (!gdk_pixbuf_save(icon, file.c_str(), "png", nullptr, nullptr)) return false;
    Tray& t = tray();
    t.indicator = app_indicator_new_with_path("borvant", "borvant-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                              iconFolder.c_str());
    app_indicator_set_title(t.indicator, options.tooltip.c_str());
    app_indicator_set_menu(t.indicator, GTK_MENU(t.menu));
    app_indicator_set_status(t.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return true;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
// The menu opens on either mouse button: "activate" is the left click, "popup-menu" the right.
void onStatusIconActivate(GtkStatusIcon*, gpointer) { popUpMenu(); }
void onStatusIconPopup(GtkStatusIcon*, guint, guint, gpointer) { popUpMenu(); }

bool showStatusIcon(const TrayOptions& options, GdkPixbuf* icon) {
    Tray& t = tray();
    t.statusIcon = gtk_status_icon_new_from_pixbuf(icon);
    gtk_status_icon_set_tooltip_text(t.statusIcon, options.tooltip.c_str());
    gtk_status_icon_set_title(t.statusIcon, options.tooltip.c_str());
    g_signal_connect(t.statusIcon, "activate", G_CALLBACK(onStatusIconActivate), nullptr);
    g_signal_connect(t.statusIcon, "popup-menu", G_CALLBACK(onStatusIconPopup), nullptr);
    gtk_status_icon_set_visible(t.statusIcon, TRUE);
    return true;
}

void hideStatusIcon() { gtk_status_icon_set_visible(tray().statusIcon, FALSE); }

void setStatusIconTooltip(const std::string& text) {
    gtk_status_icon_set_tooltip_text(tray().statusIcon, text.c_str());
    gtk_status_icon_set_title(tray().statusIcon, text.c_str());
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

TrayKind availableTray() {
    if (hasStatusNotifierHost()) return TrayKind::AppIndicator;
    if (hasX11TrayManager()) return TrayKind::X11;
    return TrayKind::Absent;
}

bool showTray(const TrayOptions& options, const std::string& iconFolder) {
    Tray& t = tray();
    if (t.kind != TrayKind::Absent) return true;
    TrayKind kind = availableTray();
    if (kind == TrayKind::Absent) {
        logLine("No tray host: the window stays reachable and is not hidden on minimise");
        return false;
    }
    GdkPixbuf* icon = iconFromIco(options.icon);
    if (!icon) {
        logLine("Tray icon could not be read");
        return false;
    }
    t.menu = buildMenu(options);
    bool shown = kind == TrayKind::AppIndicator ? showIndicator(options, iconFolder, icon) : showStatusIcon(options, icon);
    g_object_unref(icon);
    if (shown) t.kind = kind;
    return shown;
}

void setTrayTooltip(const std::string& text) {
    Tray& t = tray();
    if (t.kind == TrayKind::AppIndicator) app_indicator_set_title(t.indicator, text.c_str());
    if (t.kind == TrayKind::X11) setStatusIconTooltip(text);
}

void closeTray() {
    Tray& t = tray();
    if (t.kind == TrayKind::AppIndicator) app_indicator_set_status(t.indicator, APP_INDICATOR_STATUS_PASSIVE);
    if (t.kind == TrayKind::X11) hideStatusIcon();
    t.kind = TrayKind::Absent;
}

}  // namespace borvant::shell::gtk
