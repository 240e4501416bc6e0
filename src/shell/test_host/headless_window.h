#pragma once
// The test host's window: no pixels, only the state a real window would have, so that the
// application's window operations can be observed and steered by tests.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/page_channel.h"
#include "shell/shell.h"

namespace borvant::shell::testhost {

struct WindowState {
    int x = 0, y = 0;
    int width = 0, height = 0;
    // The room a real window's screen leaves it; larger than any size the page asks for,
    // unless a test sets a smaller one.
    Rect workArea{0, 0, 7680, 4320};
    int minWidth = 0, minHeight = 0;
    bool maximised = false;
    bool minimised = false;
    bool visible = true;
    bool alwaysOnTop = false;
    Theme theme = Theme::System;
    std::vector<std::string> opened;  // addresses asked to open in the browser
    bool trayShown = false;
    std::string trayTooltip;
    std::vector<std::string> log;     // every operation in order, e.g. "show", "setAlwaysOnTop true"
};

nlohmann::json toJson(const WindowState& state);

// One thread plays the UI thread: results and the close hook run there in order. It runs
// until the process ends.
class UiThread {
public:
    UiThread();
    void post(std::function<void()> task);
    bool isCurrent() const { return std::this_thread::get_id() == id_; }

private:
    void loop();
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::thread::id id_;
};

// The test host's back-end of the window contract. Lives until the process ends, like the
// real window.
class HeadlessWindow final : public Context {
public:
    // trayHost: whether the desktop has a tray for the icon. The page's messages go to
    // `toPage`, where they wait in the outbox until it polls.
    HeadlessWindow(const Options& options, PageTransport page, bool trayHost,
                   std::function<void(const std::string&)> toPage);

    // What tests steer: the user closing, maximising, minimising or resizing, the next folder chosen.
    void userClose();                    // the close request, on the UI thread
    void userMaximise(bool maximised);
    void userMinimise();
    void userResize(int width, int height);
    void userMove(int x, int y);
    void setWorkArea(const Rect& area);  // a screen of another size, or a taskbar moved
    void setNextFolder(Result<std::string> folder);
    WindowState state();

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

    std::function<void(const std::string&)> toPage_;
    UiThread ui_;
    std::mutex mu_;
    WindowState state_;
    std::optional<Result<std::string>> nextFolder_;
    bool trayHost_;
};

}  // namespace borvant::shell::testhost
