#include "shell/window_host.h"

#include <algorithm>

#include "platform/tasks.h"
#include "shell/browser_address.h"

namespace borvant::shell {
namespace {

const MethodTable& noMethods() {
    static MethodTable empty;
    return empty;
}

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

void WindowHost::show() {
    onUi([this] { native_.load()->show(); });
}

void WindowHost::hide() {
    onUi([this] { native_.load()->hide(); });
}

void WindowHost::unminimise() {
    onUi([this] { native_.load()->unminimise(); });
}

void WindowHost::setAlwaysOnTop(bool onTop) {
    onUi([this, onTop] { native_.load()->setAlwaysOnTop(onTop); });
}

Size WindowHost::size() {
    return onUi([this] { return native_.load()->size(); });
}

void WindowHost::setSize(int width, int height) {
    Size outer{std::max(width, options_.minWidth), std::max(height, options_.minHeight)};
    onUi([this, outer] { native_.load()->resize(outer); });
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
