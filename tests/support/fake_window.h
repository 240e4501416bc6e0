#pragma once
// The one fake window of the unit tests: a back-end of the window contract (shell.h) with a UI
// thread of its own, so that the contract's own rules (the waits, the minimum size, the
// placement, the page channel, the hooks) run for real and only the native calls are fakes.
// It shows what it was told two ways:
//   - log(): every primitive, in order, with where it ran ("show @ui", "size @caller",
//     "place 100,100 1240x710 @ui", "deliver {...} @ui"), for tests of the contract;
//   - commands(): what the application told the window, as it would say it: no questions
//     asked, sizes as "size 1240x710", events as "emit tab-switched [\"a\"]".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/page_channel.h"
#include "shell/shell.h"

namespace borvant::testing_support {

// The options, made before the contract that keeps a reference to them.
struct FakeWindowOptions {
    shell::Options options;
};

class FakeWindow final : private FakeWindowOptions, public shell::Context {
public:
    enum class Queue { Runs, Refuses, Drops };

    explicit FakeWindow(shell::Options options = {}, shell::DesktopThread desktop = shell::DesktopThread::Caller,
                        bool attached = true)
        : FakeWindowOptions{std::move(options)},
          Context(FakeWindowOptions::options, {"borvant://app", "{ send: (t) => t, listen: (r) => r }"}, desktop),
          thread_([this] { loop(); }) {
        if (attached) attach();
    }
    ~FakeWindow() override {
        queue = Queue::Runs;
        post([this] { stopping_ = true; });
        thread_.join();
    }

    // What the tests steer.
    std::atomic<Queue> queue{Queue::Runs};
    std::atomic<bool> trayHost{true};  // whether the desktop has a tray for the icon
    void setPlacement(const shell::WindowPlacement& where) {
        std::lock_guard lock(mu_);
        where_ = where;
    }
    // Runs a task on the UI thread, as the native window's own events do.
    // Unlike Context::onUi, it does not wait for the task.
    void postToUi(std::function<void()> task) { post(std::move(task)); }

    // What the window was told.
    std::vector<std::string> log() {
        std::lock_guard lock(mu_);
        return log_;
    }
    std::vector<std::string> commands() {
        settle();
        std::lock_guard lock(mu_);
        return commands_;
    }
    shell::WindowPlacement placement() {
        std::lock_guard lock(mu_);
        return where_;
    }
    shell::TrayOptions tray() {
        std::lock_guard lock(mu_);
        return tray_;
    }
    std::vector<std::string> tooltips() {
        std::lock_guard lock(mu_);
        return tooltips_;
    }
    bool waitForEntries(std::size_t count) {
        return waitUntil([&] { return log().size() >= count; });
    }
    // Waits for a state of the window (the limit only bounds a failure); whether it came.
    bool waitUntil(const std::function<bool()>& holds, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::uint64_t seen;
            {
                std::lock_guard lock(mu_);
                seen = changes_;
            }
            if (holds()) return true;
            std::unique_lock lock(mu_);
            if (!wake_.wait_until(lock, deadline, [&] { return changes_ != seen; })) return holds();
        }
    }

private:
    bool post(std::function<void()> task) override {
        if (queue == Queue::Refuses) return false;
        std::lock_guard lock(mu_);
        if (queue == Queue::Drops) return true;  // accepted, then destroyed unrun with the window
        tasks_.push_back(std::move(task));
        wake_.notify_all();
        return true;
    }
    bool onUiThread() const override { return std::this_thread::get_id() == thread_.get_id(); }

    void showImpl() override { record("show", "show"); }
    void hideImpl() override { record("hide", "hide"); }
    void unminimiseImpl() override { record("unminimise", "unminimise"); }
    void setAlwaysOnTopImpl(bool onTop) override { record(onTop ? "top" : "not top", onTop ? "top" : "not top"); }
    shell::Size sizeImpl() override {
        record("size");
        return {1000, 600};
    }
    shell::WindowPlacement placementImpl() override { return placement(); }
    void placeImpl(const shell::Rect& outer) override {
        std::string size = std::to_string(outer.width) + "x" + std::to_string(outer.height);
        record("place " + std::to_string(outer.x) + "," + std::to_string(outer.y) + " " + size, "size " + size);
        std::lock_guard lock(mu_);
        where_.outer = outer;
    }
    bool isMaximisedImpl() override {
        record("isMaximised");
        return true;
    }
    void setThemeImpl(shell::Theme) override { record("setTheme"); }
    Result<std::string> chooseFolderImpl(const std::string& title) override {
        record("chooseFolder " + title);
        return std::string("/chosen");
    }
    void deliverImpl(const std::string& message) override {
        auto sent = nlohmann::json::parse(message);
        bool event = sent.value("kind", "") == "event";
        record("deliver " + message, event ? "emit " + sent.value("name", "") + " " + sent["data"].dump() : "");
    }
    std::vector<shell::Screen> screensImpl() override {
        record("screens");
        return {shell::Screen{0, 0, 1920, 1080, 1.0, true}};
    }
    Result<void> openInBrowserImpl(const std::string& address) override {
        record("openInBrowser " + address);
        return {};
    }
    bool showTrayImpl(const shell::TrayOptions& tray) override {
        {
            std::lock_guard lock(mu_);
            tray_ = tray;
        }
        record("showTray");
        return trayHost;
    }
    void setTrayTooltipImpl(const std::string& text) override {
        {
            std::lock_guard lock(mu_);
            tooltips_.push_back(text);
        }
        record("setTrayTooltip " + text);
    }
    // Written to standard error as well, for the tests in which the process then ends.
    void closeTrayImpl() override {
        std::fprintf(stderr, "closeTray\n");
        record("closeTray", "closeTray");
    }

    void record(const std::string& primitive, const std::string& command = "") {
        std::lock_guard lock(mu_);
        log_.push_back(primitive + (onUiThread() ? " @ui" : " @caller"));
        if (!command.empty()) commands_.push_back(command);
        ++changes_;
        wake_.notify_all();
    }
    // Until everything queued for the UI thread so far has run (events reach the page there).
    void settle() {
        if (onUiThread() || queue != Queue::Runs) return;
        auto ran = std::make_shared<std::atomic<bool>>(false);
        post([this, ran] {
            *ran = true;
            std::lock_guard lock(mu_);
            ++changes_;
            wake_.notify_all();
        });
        waitUntil([&] { return ran->load(); });
    }
    void loop() {
        while (!stopping_) {
            std::function<void()> task;
            {
                std::unique_lock lock(mu_);
                wake_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::string> log_, commands_, tooltips_;
    shell::TrayOptions tray_;
    std::uint64_t changes_ = 0;
    shell::WindowPlacement where_{shell::Rect{100, 100, 1000, 600}, shell::Rect{0, 0, 3840, 2160}, 1.0, true};
    bool stopping_ = false;  // UI thread only
    std::thread thread_;
};

}  // namespace borvant::testing_support
