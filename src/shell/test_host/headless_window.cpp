#include "shell/test_host/headless_window.h"

#include <algorithm>

namespace borvant::shell::testhost {
namespace {

const char* themeName(Theme theme) {
    switch (theme) {
        case Theme::Light: return "light";
        case Theme::Dark: return "dark";
        default: return "system";
    }
}

}  // namespace

nlohmann::json toJson(const WindowState& s) {
    const Rect& work = s.workArea;
    return {{"x", s.x},                 {"y", s.y},
            {"workArea", {{"x", work.x}, {"y", work.y}, {"width", work.width}, {"height", work.height}}},
            {"width", s.width},         {"height", s.height},       {"isMaximized", s.maximised},
            {"minimised", s.minimised}, {"visible", s.visible},     {"alwaysOnTop", s.alwaysOnTop},
            {"theme", themeName(s.theme)}, {"opened", s.opened},    {"log", s.log},
            {"tray", s.trayShown ? nlohmann::json{{"tooltip", s.trayTooltip}} : nlohmann::json(nullptr)}};
}

HeadlessWindow::HeadlessWindow(const Options& options, PageTransport page, bool trayHost,
                               std::function<void(const std::string&)> toPage)
    : Context(options, std::move(page), DesktopThread::Caller), toPage_(std::move(toPage)), trayHost_(trayHost) {
    state_.width = options.width;
    state_.height = options.height;
    state_.minWidth = options.minWidth;
    state_.minHeight = options.minHeight;
    // Opened centred in the work area, as the real windows are.
    state_.x = state_.workArea.x + (state_.workArea.width - state_.width) / 2;
    state_.y = state_.workArea.y + (state_.workArea.height - state_.height) / 2;
    attach();
}

UiThread::UiThread() {
    // Never joined: the process ends with it waiting.
    std::thread thread([this] { loop(); });
    id_ = thread.get_id();
    thread.detach();
}

void UiThread::post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    cv_.notify_one();
}

void UiThread::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return !queue_.empty(); });
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

bool HeadlessWindow::post(std::function<void()> task) {
    ui_.post(std::move(task));
    return true;
}

bool HeadlessWindow::onUiThread() const { return ui_.isCurrent(); }

void HeadlessWindow::deliverImpl(const std::string& message) {
    if (toPage_) toPage_(message);
}

void HeadlessWindow::userClose() {
    post([this] { closeRequested(); });
}

void HeadlessWindow::showImpl() {
    std::lock_guard lock(mu_);
    state_.visible = true;
    state_.log.push_back("show");
}

void HeadlessWindow::hideImpl() {
    std::lock_guard lock(mu_);
    state_.visible = false;
    state_.log.push_back("hide");
}

void HeadlessWindow::unminimiseImpl() {
    std::lock_guard lock(mu_);
    state_.minimised = false;
    state_.log.push_back("unminimise");
}

void HeadlessWindow::setAlwaysOnTopImpl(bool onTop) {
    std::lock_guard lock(mu_);
    state_.alwaysOnTop = onTop;
    state_.log.push_back(onTop ? "setAlwaysOnTop true" : "setAlwaysOnTop false");
}

Size HeadlessWindow::sizeImpl() {
    std::lock_guard lock(mu_);
    return {state_.width, state_.height};
}

WindowPlacement HeadlessWindow::placementImpl() {
    std::lock_guard lock(mu_);
    return {Rect{state_.x, state_.y, state_.width, state_.height}, state_.workArea, 1.0,
            !state_.maximised && !state_.minimised};
}

void HeadlessWindow::placeImpl(const Rect& outer) {
    std::lock_guard lock(mu_);
    if (outer.x != state_.x || outer.y != state_.y)
        state_.log.push_back("move " + std::to_string(outer.x) + "," + std::to_string(outer.y));
    if (outer.width != state_.width || outer.height != state_.height)
        state_.log.push_back("setSize " + std::to_string(outer.width) + "x" + std::to_string(outer.height));
    state_.x = outer.x;
    state_.y = outer.y;
    state_.width = outer.width;
    state_.height = outer.height;
}

bool HeadlessWindow::isMaximisedImpl() {
    std::lock_guard lock(mu_);
    return state_.maximised;
}

void HeadlessWindow::setThemeImpl(Theme theme) {
    std::lock_guard lock(mu_);
    state_.theme = theme;
    state_.log.push_back(std::string("setTheme ") + themeName(theme));
}

Result<std::string> HeadlessWindow::chooseFolderImpl(const std::string& title) {
    std::lock_guard lock(mu_);
    state_.log.push_back("chooseFolder " + title);
    if (!nextFolder_) return std::string();  // as if the user cancelled
    auto folder = std::move(*nextFolder_);
    nextFolder_.reset();
    return folder;
}

std::vector<Screen> HeadlessWindow::screensImpl() { return {Screen{0, 0, 1920, 1080, 1.0, true}}; }

Result<void> HeadlessWindow::openInBrowserImpl(const std::string& address) {
    std::lock_guard lock(mu_);
    state_.opened.push_back(address);
    return {};
}

bool HeadlessWindow::showTrayImpl(const TrayOptions& tray) {
    std::lock_guard lock(mu_);
    if (!trayHost_) return false;
    state_.trayShown = true;
    state_.trayTooltip = tray.tooltip;
    return true;
}

void HeadlessWindow::setTrayTooltipImpl(const std::string& text) {
    std::lock_guard lock(mu_);
    if (state_.trayShown) state_.trayTooltip = text;
}

void HeadlessWindow::closeTrayImpl() {
    std::lock_guard lock(mu_);
    state_.trayShown = false;
    state_.log.push_back("closeTray");
}

void HeadlessWindow::userMaximise(bool maximised) {
    std::lock_guard lock(mu_);
    state_.maximised = maximised;
}

void HeadlessWindow::userMinimise() {
    std::lock_guard lock(mu_);
    state_.minimised = true;
}

void HeadlessWindow::userResize(int width, int height) {
    std::lock_guard lock(mu_);
    state_.width = std::max(width, state_.minWidth);
    state_.height = std::max(height, state_.minHeight);
}

void HeadlessWindow::userMove(int x, int y) {
    std::lock_guard lock(mu_);
    state_.x = x;
    state_.y = y;
}

void HeadlessWindow::setWorkArea(const Rect& area) {
    std::lock_guard lock(mu_);
    state_.workArea = area;
}

void HeadlessWindow::setNextFolder(Result<std::string> folder) {
    std::lock_guard lock(mu_);
    nextFolder_ = std::move(folder);
}

WindowState HeadlessWindow::state() {
    std::lock_guard lock(mu_);
    return state_;
}

}  // namespace borvant::shell::testhost
