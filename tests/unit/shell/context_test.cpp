// What the window contract does for every back-end, over the fake window: a UI thread of its
// own that records where each primitive ran.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "support/fake_window.h"

namespace borvant::shell {

bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

namespace {

using namespace std::chrono_literals;

using testing_support::FakeWindow;

// The hooks record which thread they ran on and what context they were given.
struct Hooks {
    std::mutex mu;
    std::condition_variable ran;
    std::vector<std::string> seen;

    void hook(const std::string& name, const Context* context) {
        std::lock_guard lock(mu);
        seen.push_back(name + (context ? " with the host" : ""));
        ran.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mu);
        return ran.wait_for(lock, 5s, [&] { return seen.size() >= count; });
    }
};

Options optionsWith(Hooks& hooks, std::thread::id& hookThread) {
    Options options;
    options.minWidth = 820;
    options.minHeight = 525;
    auto note = [&hooks, &hookThread](const std::string& name, const Context* context) {
        hookThread = std::this_thread::get_id();
        hooks.hook(name, context);
    };
    options.onStartup = [note](Context& context) { note("startup", &context); };
    options.onMinimise = [note](Context& context) { note("minimise", &context); };
    options.onBeforeClose = [note](Context& context) { note("close", &context); };
    options.onSecondInstance = [note](const SecondLaunch&) { note("second launch", nullptr); };
    return options;
}

TEST(WindowContract, WindowOperationsRunOnTheUiThreadAndAnswerTheCaller) {
    Options options;
    FakeWindow window(options, DesktopThread::Ui);
    Context& host = window;

    host.show();
    host.setAlwaysOnTop(true);
    EXPECT_EQ(host.size(), (Size{1000, 600}));
    EXPECT_TRUE(host.isMaximised());
    auto folder = host.chooseFolder("选择文件夹");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.value(), "/chosen");
    EXPECT_EQ(window.log(), (std::vector<std::string>{"show @ui", "top @ui", "size @ui", "isMaximised @ui",
                                                      "chooseFolder 选择文件夹 @ui"}));

    // Asked on the UI thread itself (a hook there), an operation runs at once, not after itself.
    std::promise<Size> inside;
    window.postToUi([&] { inside.set_value(host.size()); });
    EXPECT_EQ(inside.get_future().get(), (Size{1000, 600}));
}

TEST(WindowContract, SizesAreRaisedToTheMinimum) {
    struct Case {
        int width, height;
        const char* resized;
    };
    Options options;
    options.minWidth = 820;
    options.minHeight = 525;
    FakeWindow window(options, DesktopThread::Ui);
    Context& host = window;
    for (const Case& c : {Case{1240, 710, "place 100,100 1240x710 @ui"}, Case{300, 2000, "place 100,100 820x2000 @ui"},
                          Case{-5, 0, "place 100,100 820x525 @ui"}}) {
        host.setSize(c.width, c.height);
        EXPECT_EQ(window.log().back(), c.resized) << c.width << "x" << c.height;
    }
}

// Every size change, show and restore keeps the whole window inside its screen's work area: moved
// in first, made smaller only where the work area is smaller. Sizes are asked for in
// device-independent pixels; the placement is in the back-end's pixels, at the screen's scale.
TEST(WindowContract, TheWindowIsKeptInsideItsWorkArea) {
    enum class Ask { Size, Show, Unminimise };
    struct Case {
        const char* what;
        WindowPlacement before;
        Ask ask;
        Size asked;
        std::vector<std::string> expected;  // what the window was told
    };
    const Case cases[] = {
        {"1366x768 at 100 %: grown from the centre, moved up and left",
         {Rect{273, 121, 820, 525}, Rect{0, 0, 1366, 768}, 1.0, true}, Ask::Size, {1240, 710}, {"place 126,58 1240x710 @ui"}},
        {"1920x1080 at 150 % with a 40 px taskbar: the height is the work area's",
         {Rect{345, 126, 1230, 788}, Rect{0, 0, 1920, 1040}, 1.5, true}, Ask::Size, {1240, 710}, {"place 60,0 1860x1040 @ui"}},
        {"a second screen right of the first, its taskbar on top",
         {Rect{2500, 300, 820, 525}, Rect{1920, 40, 1280, 680}, 1.0, true}, Ask::Size, {1240, 710},
         {"place 1960,40 1240x680 @ui"}},
        {"a work area smaller than the minimum: the minimum gives way",
         {Rect{10, 10, 820, 525}, Rect{0, 0, 800, 500}, 1.0, true}, Ask::Size, {820, 525}, {"place 0,0 800x500 @ui"}},
        {"room enough: the top-left corner stays",
         {Rect{100, 50, 820, 525}, Rect{0, 0, 1600, 1000}, 1.0, true}, Ask::Size, {1240, 710}, {"place 100,50 1240x710 @ui"}},
        {"the size it has, inside: nothing to do",
         {Rect{100, 50, 1240, 710}, Rect{0, 0, 1600, 1000}, 1.0, true}, Ask::Size, {1240, 710}, {}},
        {"brought back from the tray to a screen that has shrunk",
         {Rect{1300, 700, 1240, 710}, Rect{0, 0, 1366, 728}, 1.0, true}, Ask::Show, {}, {"show @ui", "place 126,18 1240x710 @ui"}},
        {"restored above the work area's top",
         {Rect{200, -300, 820, 525}, Rect{0, 0, 1366, 768}, 1.0, true}, Ask::Unminimise, {},
         {"unminimise @ui", "place 200,0 820x525 @ui"}},
        {"shown inside: not moved", {Rect{200, 100, 820, 525}, Rect{0, 0, 1366, 768}, 1.0, true}, Ask::Show, {}, {"show @ui"}},
        {"a maximised window shown is left to the system",
         {Rect{-8, -8, 1382, 736}, Rect{0, 0, 1366, 728}, 1.0, false}, Ask::Show, {}, {"show @ui"}},
        {"a maximised window keeps its place; its size only within the work area",
         {Rect{-8, -8, 1382, 736}, Rect{0, 0, 1366, 728}, 1.0, false}, Ask::Size, {1240, 1000},
         {"place -8,-8 1240x728 @ui"}},
    };
    for (const Case& c : cases) {
        Options options;
        FakeWindow window(options, DesktopThread::Ui);
        Context& host = window;
        window.setPlacement(c.before);
        switch (c.ask) {
            case Ask::Size: host.setSize(c.asked.width, c.asked.height); break;
            case Ask::Show: host.show(); break;
            case Ask::Unminimise: host.unminimise(); break;
        }
        EXPECT_EQ(window.log(), c.expected) << c.what;
        // Whatever was placed is inside the work area, unless the system owns the window.
        Rect after = window.placement().outer;
        if (c.before.plain) {
            const Rect& work = c.before.workArea;
            EXPECT_TRUE(after.x >= work.x && after.y >= work.y && after.x + after.width <= work.x + work.width &&
                        after.y + after.height <= work.y + work.height)
                << c.what;
        }
    }
}

// A window that is gone refuses tasks or drops them unrun; either way nobody waits for ever
// and every operation answers empty.
TEST(WindowContract, OnceTheWindowIsGoneOperationsAnswerEmptyWithoutWaiting) {
    for (auto queue : {FakeWindow::Queue::Refuses, FakeWindow::Queue::Drops}) {
        Options options;
        FakeWindow window(options, DesktopThread::Ui);
        Context& host = window;
        window.queue = queue;
        auto answers = std::async(std::launch::async, [&] {
            host.show();
            auto folder = host.chooseFolder("x");
            return std::make_tuple(host.size(), host.isMaximised(), folder.ok() ? folder.value() : "error",
                                   host.showTray({}), host.screens().size());
        });
        ASSERT_EQ(answers.wait_for(5s), std::future_status::ready) << "an operation waits for a window that is gone";
        EXPECT_EQ(answers.get(), std::make_tuple(Size{0, 0}, false, std::string(), false, std::size_t{0}));
        EXPECT_TRUE(window.log().empty());
    }
}

TEST(WindowContract, BeforeTheWindowIsAttachedNothingActs) {
    Options options;
    FakeWindow window(options, DesktopThread::Caller, /*attached=*/false);
    Context& host = window;
    host.show();
    EXPECT_EQ(host.size(), (Size{0, 0}));
    EXPECT_FALSE(host.showTray({}));
    host.emit("ignored", nlohmann::json::array());
    EXPECT_TRUE(window.commands().empty());
    EXPECT_TRUE(window.log().empty());
}

TEST(WindowContract, DesktopServicesRunWhereTheBackEndSays) {
    for (auto where : {DesktopThread::Ui, DesktopThread::Caller}) {
        Options options;
        FakeWindow window(options, where);
        Context& host = window;
        EXPECT_TRUE(host.showTray({}));
        host.setTrayTooltip("tip");
        EXPECT_EQ(host.screens().size(), 1u);
        EXPECT_TRUE(host.openInBrowser("https://example.com/").ok());
        host.closeTray();
        std::string at = where == DesktopThread::Ui ? " @ui" : " @caller";
        EXPECT_EQ(window.log(), (std::vector<std::string>{"showTray" + at, "setTrayTooltip tip" + at, "screens" + at,
                                                          "openInBrowser https://example.com/" + at,
                                                          "closeTray" + at}));
    }
}

TEST(WindowContract, OnlyWebAddressesReachTheBrowser) {
    Options options;
    FakeWindow window(options, DesktopThread::Caller);
    Context& host = window;
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ms-settings:"})
        EXPECT_FALSE(host.openInBrowser(address).ok()) << address;
    EXPECT_TRUE(window.log().empty());
}

// The page's window requests are the contract's own operations, with their rules: where
// they run, and which addresses a browser may open.
TEST(WindowContract, PageRequestsRunTheWindowOperations) {
    struct Case {
        const char* name;
        nlohmann::json args;
        const char* backEnd;  // the first back-end entry; empty when nothing reaches it
    };
    for (const Case& c : {Case{"setTheme", {"dark"}, "setTheme @ui"}, Case{"setAlwaysOnTop", {true}, "top @ui"},
                          Case{"openInBrowser", {"https://example.com/"}, "openInBrowser https://example.com/ @caller"},
                          Case{"openInBrowser", {"ftp://x"}, ""}}) {
        Options options;
        FakeWindow window(options, DesktopThread::Caller);
        nlohmann::json message = {
            {"secret", window.page().secret()}, {"id", 1}, {"kind", "shell"}, {"name", c.name}, {"args", c.args}};
        window.page().receive(message.dump());
        auto delivered = [&] {
            auto log = window.log();
            return std::any_of(log.begin(), log.end(), [](const std::string& e) { return e.rfind("deliver ", 0) == 0; });
        };
        ASSERT_TRUE(window.waitUntil(delivered)) << c.name << " " << c.args.dump();
        auto log = window.log();
        std::string first = log.front().rfind("deliver ", 0) == 0 ? "" : log.front();
        EXPECT_EQ(first, c.backEnd) << c.name << " " << c.args.dump() << ": " << ::testing::PrintToString(log);
    }
}

TEST(WindowContract, HooksRunOnTasksButTheCloseRequestOnTheUiThread) {
    Hooks hooks;
    std::thread::id hookThread;
    Options options = optionsWith(hooks, hookThread);
    FakeWindow window(options, DesktopThread::Ui);
    Context& host = window;

    const auto reporter = std::this_thread::get_id();
    for (auto report : std::vector<std::function<void()>>{[&] { host.started(); }, [&] { host.minimised(); },
                                                          [&] { host.secondLaunch({{"--x"}, "/"}); }}) {
        std::size_t before;
        {
            std::lock_guard lock(hooks.mu);
            before = hooks.seen.size();
        }
        report();
        ASSERT_TRUE(hooks.waitFor(before + 1));
        std::lock_guard lock(hooks.mu);
        EXPECT_NE(hookThread, reporter) << hooks.seen.back() << " held up the thread that reported it";
    }
    host.closeRequested();
    EXPECT_EQ(hookThread, reporter) << "the close request runs where it was reported";
    EXPECT_EQ(hooks.seen, (std::vector<std::string>{"startup with the host", "minimise with the host", "second launch",
                                                    "close with the host"}));
}

TEST(WindowContract, EventsReachThePageOnTheUiThread) {
    Options options;
    FakeWindow window(options, DesktopThread::Ui);
    Context& host = window;
    host.emit("tab-switched", nlohmann::json::array({"a"}));
    ASSERT_TRUE(window.waitForEntries(1));
    EXPECT_EQ(window.log(), (std::vector<std::string>{
                                R"(deliver {"data":["a"],"kind":"event","name":"tab-switched"} @ui)"}));
}

}  // namespace
}  // namespace borvant::shell
