// The web view's context menu: navigation items go, page items stay; and in the real program a
// right click on the tools tab opens no menu.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "process_helpers.h"
#include "shell/gtk/context_menu.h"

namespace borvant::testing {
namespace {

using namespace std::chrono_literals;

// Stands for a divider in the tables below, so a whole menu can be written and compared as one
// list of actions.
constexpr auto separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Builds a real WebKit menu from the actions, lets trimContextMenu change it in place, then reads
// the remaining items back in the same notation. The trimmer's own return value goes out through
// shown, which must not be null.
std::vector<WebKitContextMenuAction> trimmed(const std::vector<WebKitContextMenuAction>& actions, bool* shown) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : actions)
        webkit_context_menu_append(menu, action == separator ? webkit_context_menu_item_new_separator()
                                                             : webkit_context_menu_item_new_from_stock_action(action));
    *shown = shell::gtk::trimContextMenu(menu);
    std::vector<WebKitContextMenuAction> left;
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
        auto* item = webkit_context_menu_get_item_at_position(menu, i);
        left.push_back(webkit_context_menu_item_is_separator(item) ? separator
                                                                   : webkit_context_menu_item_get_stock_action(item));
    }
    // The menu belongs to this function; left holds plain enum values and so outlives it.
    g_object_unref(menu);
    return left;
}

TEST(ContextMenu, NavigationGoesAndWhatWorksOnThePageStays) {
    // Unlike gtk_init, gtk_init_check reports a missing display instead of ending the process,
    // which leaves room to skip.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display for GTK (run under xvfb-run)";
    using A = WebKitContextMenuAction;
    struct Case {
        const char* where;
        std::vector<A> offered, kept;
    };
    // The order of kept counts, since vectors compare item by item. In the link row, removing
    // back, forward and reload would leave two dividers at the end, so the expected list drops
    // those too; the text field's divider stays because kept items surround it.
    const Case cases[] = {
        {"an empty spot of the page",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
         {}},
        {"selected text", {WEBKIT_CONTEXT_MENU_ACTION_COPY}, {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"a text field",
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"a link in a web tab",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, separator,
          WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, separator,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
        {"separators only between navigation",
         {separator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
          separator},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
    };
    for (const Case& c : cases) {
        bool shown = false;
        EXPECT_EQ(trimmed(c.offered, &shown), c.kept) << c.where;
        // The return value must be false exactly when nothing is left: the first row offers four
        // navigation items and keeps none, so shown has to be false.
        EXPECT_EQ(shown, !c.kept.empty()) << c.where;
    }
}

TEST(ContextMenu, ARightClickOnTheToolsTabOpensNoMenu) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest on this display";
    {
        WindowManager manager(display);
        PrivateSession session;
        pid_t program = startProgram(BORVANT_PROGRAM, session.environment(), "/dev/null");
        KillAtEnd end{program};
        std::vector<Window> windows;
        ASSERT_TRUE(eventually([&] { return !(windows = windowsOf(display, program)).empty(); }, 60s));
        Window window = windows.front();
        ASSERT_TRUE(eventually([&] { return wmState(display, window) == NormalState; }, 10s));
        ASSERT_TRUE(eventually([&] { return showsPage(display, window); }, 30s)) << "the page was never drawn";

        const auto click = [&](int button, int atX, int atY) {
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), atX, atY, &x, &y, &child);
            XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
            XSync(display, False);
            answersPing(display, window);
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
            XFlush(display);
        };
        // An empty spot below the tools tab's three boxes.
        click(3, 400, 440);
        // Then the second tab (数据备份, the tab bar's 13 px text padded 16 px: about x 86 to
        // 170). The page takes its clicks in order and that tab makes the window large, so once
        // the window has grown, the right click has been handled; a menu would have taken
        // this click instead.
        // On a loaded machine WebKit now and then misses a synthetic click; it is clicked again
        // while nothing has opened, and any menu seen on the way fails the test.
        const OuterSize before = outerSize(display, window);
        bool menuSeen = false;
        const auto menuOpen = [&] { return menuSeen = menuSeen || !popUpsOf(display, program).empty(); };
        bool grown = false;
        for (int attempt = 0; attempt < 6 && !grown && !menuOpen(); ++attempt) {
            click(1, 128, 15);
            grown = eventually([&] { return menuOpen() || outerSize(display, window) != before; }, 5s) && !menuSeen;
        }
        EXPECT_FALSE(menuOpen()) << "a menu opened on the right click";
        EXPECT_TRUE(grown) << "the backup tab did not take its click";
    }
    XCloseDisplay(display);
}

}  // namespace
}  // namespace borvant::testing
