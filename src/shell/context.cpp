#include <algorithm>
#include <cmath>
#include <future>

#include "platform/process/tasks.h"
#include "shell/browser_address.h"
#include "shell/page_channel.h"
#include "shell/placement.h"
#include "shell/shell.h"

namespace borvant::shell {
namespace {

const MethodTable& noMethods() {
    static MethodTable empty;
    return empty;
}

int toPixels(int dips, double pixelsPerDip) { return static_cast<int>(std::lround(dips * pixelsPerDip)); }

}  // namespace

Context::Context(const Options& options, PageTransport page, DesktopThread desktop)
    : options_(options), desktop_(desktop) {
    PagePrimitives primitives;
    primitives.pageOrigin = std::move(page.pageOrigin);
    primitives.transport = std::move(page.transport);
    primitives.runOnUiThread = [this](std::function<void()> task) {
        if (attached_.load()) post(std::move(task));
    };
    primitives.deliver = [this](const std::string& message) { deliverImpl(message); };
    PageRequests requests;
    requests.setTheme = [this](Theme theme) { setTheme(theme); };
    requests.setAlwaysOnTop = [this](bool onTop) { setAlwaysOnTop(onTop); };
    requests.openInBrowser = [this](const std::string& address) { return openInBrowser(address); };
    channel_ = std::make_unique<PageChannel>(options.methods ? *options.methods : noMethods(), std::move(requests),
                                             std::move(primitives));
}

Context::~Context() = default;

// A task dropped unrun destroys the packaged task, which breaks its promise and ends the wait.
bool Context::onUi(const std::function<void()>& task) {
    if (!attached_.load()) return false;
    if (onUiThread()) {
        task();
        return true;
    }
    auto work = std::make_shared<std::packaged_task<void()>>([&task] { task(); });
    auto done = work->get_future();
    if (!post([work] { (*work)(); })) return false;
    work.reset();  // the queue holds the only copy
    try {
        done.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

bool Context::onDesktop(const std::function<void()>& task) {
    if (desktop_ == DesktopThread::Ui) return onUi(task);
    if (!attached_.load()) return false;
    task();
    return true;
}

void Context::started() {
    if (options_.onStartup) platform::runTask([this] { options_.onStartup(*this); });
}

void Context::closeRequested() {
    if (options_.onBeforeClose) options_.onBeforeClose(*this);
}

void Context::minimised() {
    if (options_.onMinimise) platform::runTask([this] { options_.onMinimise(*this); });
}

void Context::secondLaunch(const SecondLaunch& launch) {
    if (options_.onSecondInstance) platform::runTask([this, launch] { options_.onSecondInstance(launch); });
}

void Context::emit(const std::string& event, const nlohmann::json& data) { channel_->emit(event, data); }

// A window brought back (from the tray, by a second launch) may come back to a screen that
// has changed since, or that it never fitted.
void Context::show() {
    onUi([this] {
        showImpl();
        placeWindow(std::nullopt);
    });
}

void Context::hide() {
    onUi([this] { hideImpl(); });
}

void Context::unminimise() {
    onUi([this] {
        unminimiseImpl();
        placeWindow(std::nullopt);
    });
}

void Context::setAlwaysOnTop(bool onTop) {
    onUi([this, onTop] { setAlwaysOnTopImpl(onTop); });
}

Size Context::size() {
    Size answer;
    onUi([this, &answer] { answer = sizeImpl(); });
    return answer;
}

void Context::setSize(int width, int height) {
    Size asked{std::max(width, options_.minWidth), std::max(height, options_.minHeight)};
    onUi([this, asked] { placeWindow(asked); });
}

// Sizes are asked for in device-independent pixels and converted with the scale of the screen
// the window is on; the placement itself is made in the back-end's pixels, where the work
// area is exact. A minimised or maximised window belongs to the system: it keeps its place,
// and a size asked for is only kept within the work area.
void Context::placeWindow(std::optional<Size> asked) {
    WindowPlacement now = placementImpl();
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
    if (!(placed == now.outer)) placeImpl(placed);
}

bool Context::isMaximised() {
    bool answer = false;
    onUi([this, &answer] { answer = isMaximisedImpl(); });
    return answer;
}

void Context::setTheme(Theme theme) {
    onUi([this, theme] { setThemeImpl(theme); });
}

Result<std::string> Context::chooseFolder(const std::string& title) {
    Result<std::string> chosen = std::string();  // nothing chosen, once the window is gone
    onUi([this, &title, &chosen] { chosen = chooseFolderImpl(title); });
    return chosen;
}

std::vector<Screen> Context::screens() {
    std::vector<Screen> answer;
    onDesktop([this, &answer] { answer = screensImpl(); });
    return answer;
}

Result<void> Context::openInBrowser(const std::string& address) {
    if (auto web = checkBrowserAddress(address); !web) return web;
    Result<void> opened;
    onDesktop([this, &address, &opened] { opened = openInBrowserImpl(address); });
    return opened;
}

bool Context::showTray(const TrayOptions& tray) {
    bool shown = false;
    onDesktop([this, &tray, &shown] { shown = showTrayImpl(tray); });
    return shown;
}

void Context::setTrayTooltip(const std::string& text) {
    onDesktop([this, &text] { setTrayTooltipImpl(text); });
}

void Context::closeTray() {
    onDesktop([this] { closeTrayImpl(); });
}

}  // namespace borvant::shell
