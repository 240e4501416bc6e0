#include "shell/gtk/context_menu.h"

namespace borvant::shell::gtk {
namespace {

bool isNavigation(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return true;
        default:
            return false;
    }
}

bool isSeparator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item) != FALSE; }

}  // namespace

bool trimContextMenu(WebKitContextMenu* menu) {
    for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (isNavigation(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
    }
    bool previousWasSeparator = true;  // a separator at the top goes
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        bool separator = isSeparator(item);
        if (separator && previousWasSeparator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previousWasSeparator = separator;
        ++i;
    }
    guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (isSeparator(last)) webkit_context_menu_remove(menu, last);
    }
    return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace borvant::shell::gtk
