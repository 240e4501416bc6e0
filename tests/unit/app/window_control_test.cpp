// Window and tray control of the App over the fake window, which records what it is told.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "app/app.h"
#include "app/page.h"
#include "product/product.h"
#include "support/eventually.h"
#include "support/fake_window.h"
#include "support/test_app.h"

namespace borvant {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using testing_support::eventually;
using testing_support::FakeWindow;
using testing_support::newTestApp;
using testing_support::testAppSettings;

App& newApp() { return newTestApp(); }
// The window too: the App's start-up tasks may still change its tooltip after a test ends.
FakeWindow& newWindow() {
    auto* window = new FakeWindow;
    window->trayHost = false;
    return *window;
}

// Start-up starts the tray on a task of its own; wait for it before the window goes.
void waitForTray(FakeWindow& window) {
    ASSERT_TRUE(window.waitUntil([&] {
        auto log = window.log();
        return std::count(log.begin(), log.end(), "showTray @caller") > 0;
    }));
}

// Whether the last tooltip set is, or within a while becomes, `text`. Every change reads
// the state it shows, so the last one set tells the state of the last change.
bool tooltipBecomes(FakeWindow& window, const std::string& text) {
    if (window.waitUntil([&] {
            auto tips = window.tooltips();
            return !tips.empty() && tips.back() == text;
        }))
        return true;
    ADD_FAILURE() << "tooltips: " << ::testing::PrintToString(window.tooltips());
    return false;
}

const std::vector<std::string> restoreSteps = {"show", "unminimise", "top", "not top", "emit window-restored []"};

// Start-up, once the tray has been asked for and the App knows whether it is shown.
void startUp(App& app, FakeWindow& window, bool trayHost) {
    window.trayHost = trayHost;
    app.startup(window);
    waitForTray(window);
    ASSERT_TRUE(eventually([&] { return app.trayShown() == trayHost; })) << "tray host " << trayHost;
}

// Start-up with a tray host, once the tray is shown.
void startWithTray(App& app, FakeWindow& window) { startUp(app, window, true); }

json call(shell::MethodTable& table, const std::string& name, json args = json::array()) {
    auto reply = table.call(name, args);
    EXPECT_FALSE(reply.error) << name << ": " << reply.error.value_or("");
    return reply.value;
}

TEST(WindowControl, ActivateBeforeStartUpIsCarriedOutOnceByStartUp) {
    App& app = newApp();
    FakeWindow& window = newWindow();
    app.activateWindow();
    app.activateWindow();  // two requests before start-up still give one restore
    EXPECT_TRUE(app.windowPending());
    app.startup(window);
    waitForTray(window);
    EXPECT_EQ(window.commands(), restoreSteps);
    EXPECT_FALSE(app.windowPending());

    app.activateWindow();  // after start-up: at once, once per request
    auto expected = restoreSteps;
    expected.insert(expected.end(), restoreSteps.begin(), restoreSteps.end());
    EXPECT_EQ(window.commands(), expected);
}

TEST(WindowControl, StartUpWithoutARequestRestoresNothing) {
    App& app = newApp();
    FakeWindow& window = newWindow();
    app.startup(window);
    waitForTray(window);
    EXPECT_TRUE(window.commands().empty());
}

TEST(WindowControl, ARequestRacingStartUpIsCarriedOutExactlyOnce) {
    for (int round = 0; round < 100; ++round) {
        App& app = newApp();
        FakeWindow& window = newWindow();
        std::thread request([&] { app.activateWindow(); });
        app.startup(window);
        request.join();
        waitForTray(window);
        EXPECT_EQ(window.commands(), restoreSteps) << "round " << round;
    }
}

TEST(WindowControl, WindowMethodsDoNothingBeforeStartUp) {
    App& app = newApp();
    FakeWindow& window = newWindow();
    auto table = app.methodTable();
    EXPECT_EQ(call(table, "GetWindowState"), (json{{"width", 0}, {"height", 0}, {"isMaximized", false}}));
    call(table, "SetWindowSize", {1240, 710});
    call(table, "HideWindow");
    app.minimised(window);
    EXPECT_TRUE(window.commands().empty());
}

TEST(WindowControl, WindowMethodsAfterStartUp) {
    App& app = newApp();
    FakeWindow& window = newWindow();
    auto table = app.methodTable();
    startWithTray(app, window);
    EXPECT_EQ(call(table, "GetWindowState"), (json{{"width", 1000}, {"height", 600}, {"isMaximized", true}}));
    call(table, "SetWindowSize", {1240, 710});
    call(table, "SetWindowSize", {300, 2000});  // raised to the minimum
    call(table, "SetWindowSize", {-5, 0});
    call(table, "HideWindow");
    EXPECT_EQ(window.commands(), (std::vector<std::string>{"size 1240x710", "size 820x2000", "size 820x525", "hide"}));
    EXPECT_EQ(call(table, "GetSystemInfo"), std::string(product::name) + " " + product::version);
}

TEST(WindowControl, SwitchTabSendsOneEventPerChange) {
    App& app = newApp();
    FakeWindow& window = newWindow();
    auto table = app.methodTable();
    app.startup(window);
    waitForTray(window);
    for (const char* name : {"hq", "a", "a", "b"}) call(table, "SwitchTab", {name});
    EXPECT_EQ(window.commands(), (std::vector<std::string>{"emit tab-switched [\"a\"]", "emit tab-switched [\"b\"]"}));

    // Many callers with the same new name: one event.
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { call(table, "SwitchTab", {"c"}); });
    for (auto& t : callers) t.join();
    auto entries = window.commands();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "emit tab-switched [\"c\"]"), 1);
}

TEST(WindowControl, SwitchTabBeforeStartUpRemembersTheNameWithoutAnEvent) {
    App& app = newApp();
    FakeWindow& window = newWindow();
    auto table = app.methodTable();
    call(table, "SwitchTab", {"a"});
    app.startup(window);
    waitForTray(window);
    call(table, "SwitchTab", {"a"});
    EXPECT_TRUE(window.commands().empty());
}

TEST(WindowControl, CloseBringsTheWindowBackAndAsksThePageTellingWhetherATrayExists) {
    // The dialog learns whether a tray exists and whether a backup or restore runs.
    for (bool trayHost : {false, true}) {
        for (bool working : {false, true}) {
            App& app = newApp();
            FakeWindow& window = newWindow();
            startUp(app, window, trayHost);
            auto hold = app.work().take();
            ASSERT_TRUE(hold.ok());
            if (!working) { auto done = std::move(hold.value()); }
            app.beforeClose(window);
            auto expected = restoreSteps;
            expected.push_back(std::string("emit show-close-dialog [") + (trayHost ? "true" : "false") + "," +
                               (working ? "true" : "false") + "]");
            EXPECT_EQ(window.commands(), expected) << "tray host " << trayHost << ", working " << working;
        }
    }
}

TEST(WindowControl, HideWindowHidesOnlyWhenATrayCanBringItBack) {
    for (bool trayHost : {false, true}) {
        App& app = newApp();
        FakeWindow& window = newWindow();
        auto table = app.methodTable();
        startUp(app, window, trayHost);
        call(table, "HideWindow");
        EXPECT_EQ(window.commands(), trayHost ? std::vector<std::string>{"hide"} : std::vector<std::string>{})
            << "tray host " << trayHost;
    }
}

// Both ways out of the program remove the tray icon before the process ends with status 0.
TEST(WindowControlDeathTest, EveryWayOutRemovesTheTrayIconFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            App& app = newApp();
            FakeWindow& window = newWindow();
            auto table = app.methodTable();
            startWithTray(app, window);
            table.call("QuitApp", json::array());
        },
        ::testing::ExitedWithCode(0), "closeTray")
        << "QuitApp";
    EXPECT_EXIT(
        {
            App& app = newApp();
            FakeWindow& window = newWindow();
            startWithTray(app, window);
            shell::TrayOptions tray = window.tray();
            tray.items.at(1).onClick();  // 退出程序
        },
        ::testing::ExitedWithCode(0), "closeTray")
        << "the tray's exit item";
}

// The tooltip tells whether the accelerator listens, after start-up and after each start and
// stop; a bridge whose port is taken is not said to run.
TEST(WindowControl, TrayTooltipFollowsTheAccelerator) {
    const std::string running = "Borvant - 插件加速中", stopped = "Borvant - 加速器已停止";
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    struct Case {
        const char* name;
        int port;
        std::string afterStartUp;
    };
    for (const Case& c : {Case{"a free port", 0, running},
                          Case{"a port another program listens on", taken.local_endpoint().port(), stopped}}) {
        AppSettings settings = testAppSettings();
        settings.bridge.port = c.port;
        App& app = newTestApp(settings);
        FakeWindow& window = newWindow();
        auto table = app.methodTable();
        startWithTray(app, window);
        EXPECT_TRUE(tooltipBecomes(window, c.afterStartUp)) << c.name;
        call(table, "StopBridge");
        EXPECT_TRUE(tooltipBecomes(window, stopped)) << c.name;
        call(table, "StartBridge");
        EXPECT_TRUE(tooltipBecomes(window, c.afterStartUp)) << c.name;
        call(table, "StopBridge");
    }
}

// Start-up waits for nothing: the tray comes up, and the window can go to it, while the
// bridge's start still makes its pause; the tooltip says nothing of the bridge until then.
TEST(WindowControl, TheTrayComesUpWhileTheBridgeStillStarts) {
    AppSettings settings = testAppSettings();
    settings.bridge.limits.startPause = 60s;
    App& app = newTestApp(settings);
    FakeWindow& window = newWindow();
    auto table = app.methodTable();
    window.trayHost = true;
    // Its own thread, so that a start-up that waited for the bridge would fail here, not hang.
    std::thread([&] { app.startup(window); }).detach();
    waitForTray(window);
    ASSERT_TRUE(eventually([&] { return app.trayShown(); }));
    EXPECT_TRUE(eventually([&] { return app.bridge().listeningPort() != 0; })) << "the bridge listens during its start pause";
    call(table, "HideWindow");
    EXPECT_EQ(window.commands(), std::vector<std::string>{"hide"});
    EXPECT_TRUE(window.tooltips().empty()) << ::testing::PrintToString(window.tooltips());
}

TEST(WindowControl, MinimisedHidesOnlyWhenATrayCanBringItBack) {
    for (bool trayHost : {false, true}) {
        App& app = newApp();
        FakeWindow& window = newWindow();
        startUp(app, window, trayHost);
        app.minimised(window);
        EXPECT_EQ(window.commands(), trayHost ? std::vector<std::string>{"hide"} : std::vector<std::string>{})
            << "tray host " << trayHost;
    }
}

TEST(WindowControl, TrayHasTheIconTooltipAndTwoItemsAndOpenRestores) {
    App& app = newApp();
    FakeWindow& window = newWindow();
    window.trayHost = true;
    app.startup(window);
    waitForTray(window);
    shell::TrayOptions tray = window.tray();
    EXPECT_EQ(tray.icon, trayIconBytes());
    EXPECT_EQ(tray.tooltip, "Borvant - 插件加速中");
    ASSERT_EQ(tray.items.size(), 2u);
    EXPECT_EQ(tray.items[0].title, "打开Borvant");
    EXPECT_EQ(tray.items[0].hint, "打开主窗口");
    EXPECT_EQ(tray.items[1].title, "退出程序");
    EXPECT_EQ(tray.items[1].hint, "彻底退出");

    tray.items[0].onClick();
    ASSERT_TRUE(window.waitUntil([&] { return window.commands().size() >= restoreSteps.size(); }));
    EXPECT_EQ(window.commands(), restoreSteps);
}

}  // namespace
}  // namespace borvant
