#pragma once
// The web view's own context menu, as the page's tabs need it.
#include <webkit2/webkit2.h>

namespace borvant::shell::gtk {

// Keeps what works on a page (copy, paste, select all, links, images, spelling) and drops
// navigation: Back, Forward, Stop and Reload would act on the application's own page, not on
// a web tab. Separators left at either end or side by side go too. Whether anything is left
// to show.
bool trimContextMenu(WebKitContextMenu* menu);

}  // namespace borvant::shell::gtk
