#include "shell/window_host.h"

#include <algorithm>
#include <cmath>

#include "platform/process/tasks.h"
#include "shell/browser_address.h"

namespace borvant::shell {
namespace {

const MethodTable& noMethods() {
    static MethodTable empty;
    return empty;
}

int toPixels(int dips, double pixelsPerDip) { return static_cast<int>(std::lround(dips * pixelsPerDip)); }

}  // namespace

WindowHost::WindowHost(const Options& options, PageTransport page, DesktopThread desktop)
    : options_(options), desktop_(desktop) {
    PagePrimitives primitives;
    primitives.pageOrigin = std::move(page.pageOrigin);
    primitives.transport = std::move(page.transport);
    primitives.runOnUiThread = [this](std::function<void()> task) {
        if (NativeWindow* native = native_.load()) native->post(std::move(task));
    };
    primitives.deliver = [this](const std::string& message) { native_.load()->deliver(message); };
    channel_ = std::make_unique<PageChannel>(options.methods ? *options.methods : noMethods(), *this,
                                             std::move(primitives));
}

void WindowHost::attach(NativeWindow& native) { native_.store(&native); }

void WindowHost::started() {
    if (options_.onStartup) platform::runTask([this] { options_.onStartup(*this); });
}

void WindowHost::closeRequested() {
    if (options_.onBeforeClose) options_.onBeforeClose(*this);
}

void WindowHost::minimised() {
    if (options_.onMinimise) platform::runTask([this] { options_.onMinimise(*this); });
}

void WindowHost::secondLaunch(const SecondLaunch& launch) {
    if (options_.onSecondInstance) platform::runTask([this, launch] { options_.onSecondInstance(launch); });
}

void WindowHost::emit(const std::string& event, const nlohmann::json& data) { channel_->emit(event, data); }

// A window brought back (from the tray, by a second launch) may come back to a screen that
// has changed since, or that it never fitted.
void WindowHost::show() {
    onUi([this] {
        native_.load()->show();
        placeWindow(std::nullopt);
    });
}

void WindowHost::hide() {
    onUi([this] { native_.load()->hide(); });
}

void WindowHost::unminimise() {
    onUi([this] {
        native_.load()->unminimise();
        placeWindow(std::nullopt);
    });
}

void WindowHost::setAlwaysOnTop(bool onTop) {
    onUi([this, onTop] { native_.load()->setAlwaysOnTop(onTop); });
}

Size WindowHost::size() {
    return onUi([this] { return native_.load()->size(); });
}

void WindowHost::setSize(int width, int height) {
    Size asked{std::max(width, options_.minWidth), std::max(height, options_.minHeight)};
    onUi([this, asked] { placeWindow(asked); });
}

// Sizes are asked for in device-independent pixels and converted with the scale of the screen
// the window is on; the placement itself is made in the back-end's pixels, where the work
// area is exact. A minimised or maximised window belongs to the system: it keeps its place,
// and a size asked for is only kept within the work area.
void WindowHost::placeWindow(std::optional<Size> asked) {
    NativeWindow& native = *native_.load();
    WindowPlacement now = native.placement();
    Rect wanted = now.outer;
    if (asked) {
        wanted.width = toPixels(asked->width, now.pixelsPerDip);
        wanted.height = toPixels(asked->height, now.pixelsPerDip);
    }
    Rect placed = wanted;
    if (now.plain) {
        Size minimum{toPixels(options_.minWidth, now.pixelsPerDip), toPixels(options_.minHeight, now.pixelsPerDip)};
        placed = keepInside(wanted, now.workArea, minimum);
    } else if (asked && now.workArea.width > 0 && now.workArea.height > 0) {
        placed.width = std::min(placed.width, now.workArea.width);
        placed.height = std::min(placed.height, now.workArea.height);
    }
    if (!(placed == now.outer)) native.place(placed);
}

bool WindowHost::isMaximised() {
    return onUi([this] { return native_.load()->isMaximised(); });
}

void WindowHost::setTheme(Theme theme) {
    onUi([this, theme] { native_.load()->setTheme(theme); });
}

Result<std::string> WindowHost::chooseFolder(const std::string& title) {
    return onUi([this, &title] { return native_.load()->chooseFolder(title); });
}

std::vector<Screen> WindowHost::screens() {
    return onDesktop([this] { return native_.load()->screens(); });
}

Result<void> WindowHost::openInBrowser(const std::string& address) {
    if (auto web = checkBrowserAddress(address); !web) return web;
    return onDesktop([this, &address] { return native_.load()->openInBrowser(address); });
}

bool WindowHost::showTray(const TrayOptions& tray) {
    return onDesktop([this, &tray] { return native_.load()->showTray(tray); });
}

void WindowHost::setTrayTooltip(const std::string& text) {
    onDesktop([this, &text] { native_.load()->setTrayTooltip(text); });
}

void WindowHost::closeTray() {
    onDesktop([this] { native_.load()->closeTray(); });
}

}  // namespace borvant::shell
