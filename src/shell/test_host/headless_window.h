#pragma once
// The test host's window: no pixels, only the state a real window would have, so that the
// application's window operations can be observed and steered by tests.
#include <mutex>
#include <optional>

#include "shell/page_channel.h"
#include "shell/shell.h"

namespace borvant::shell::testhost {

struct WindowState {
    int width = 0, height = 0;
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

class HeadlessWindow : public Context {
public:
    // trayHost: whether the desktop has a tray for the icon.
    HeadlessWindow(const Options& options, bool trayHost);
    void connect(PageChannel& channel) { channel_ = &channel; }

    void emit(const std::string& event, const nlohmann::json& data) override;
    void show() override;
    void hide() override;
    void unminimise() override;
    void setAlwaysOnTop(bool onTop) override;
    Size size() override;
    void setSize(int width, int height) override;
    bool isMaximised() override;
    void setTheme(Theme theme) override;
    Result<std::string> chooseFolder(const std::string& title) override;
    std::vector<Screen> screens() override;
    Result<void> openInBrowser(const std::string& address) override;
    bool showTray(const TrayOptions& tray) override;
    void setTrayTooltip(const std::string& text) override;
    void closeTray() override;

    // What tests steer: the user maximising, minimising or resizing, the next folder chosen.
    void userMaximise(bool maximised);
    void userMinimise();
    void userResize(int width, int height);
    void setNextFolder(Result<std::string> folder);
    WindowState state();

private:
    std::mutex mu_;
    WindowState state_;
    std::optional<Result<std::string>> nextFolder_;
    PageChannel* channel_ = nullptr;
    bool trayHost_;
};

}  // namespace borvant::shell::testhost
