// Stock linking, start and close with the real processes, windows and messages of the
// system and the fake Tdx program (tests/fixtures/fake_tdx) copied into Tdx directories laid
// out for each test. Built for Linux (X11, run under Xvfb) and for Windows (run under Wine).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/case_folding.h"
#include "base/environment.h"
#include "base/path_text.h"
#include "bridge/bridge.h"
#include "bridge/settings.h"
#include "platform/desktop/message_box.h"
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "tdx/discovery.h"
#include "tdx/failure_boxes.h"
#include "tdx/start_close.h"
#include "tdx/stock_link.h"
#include "tdx/tdx_system.h"
#include "test_http.h"

#ifdef _WIN32
#include <windows.h>

#include "base/utf16_win.h"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/desktop/x11_windows_posix.h"
#endif

namespace borvant::tdx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_support::eventually;
using testing_support::pathOf;
using testing_support::textOf;

std::vector<std::string> linesOf(const std::string& file) {
    std::ifstream in(pathOf(file), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    return fields;
}

#ifdef _WIN32
WindowHandle foregroundWindow() { return reinterpret_cast<WindowHandle>(GetForegroundWindow()); }
#else
WindowHandle foregroundWindow() {
    const auto x = platform::x11::Connection::shared();
    auto* reply = xcb_get_input_focus_reply(x->get(), xcb_get_input_focus(x->get()), nullptr);
    WindowHandle focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}
#endif

class TdxEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        system = systemTdxServices();
        system.showMessage = [this](const std::string& title, const std::string& text) {
            messages.push_back(title + "|" + text);
        };
        setEnvironment("FAKE_TDX_WINDOW", "visible");
        setEnvironment("FAKE_TDX_WINDOW_DELAY_MS", "0");
    }

    void TearDown() override {
        for (ProcessId id : fakesUnder(root)) system.terminateProcess(id);
        eventually([this] { return fakesUnder(root).empty(); });
        // A just-ended program's file can stay locked for a moment on Windows.
        eventually([this] {
            std::error_code ec;
            fs::remove_all(pathOf(root), ec);
            return !ec;
        });
    }

    std::string dirOf(const std::string& name) const { return joinPath({root, name}); }
    std::string exeOf(const std::string& name) const { return joinPath({root, name, "TdxW.exe"}); }
    std::string recordOf(const std::string& name, const char* file) const { return joinPath({root, name, file}); }

    // A Tdx directory with the fake TdxW.exe, T0002 and the tool's folder; gives the tool's folder.
    std::string layOutTdx(const std::string& name, bool withDataFolder = true) {
        fs::create_directories(pathOf(joinPath({root, name, "Borvant工具"})));
        if (withDataFolder) fs::create_directories(pathOf(joinPath({root, name, "T0002"})));
        fs::copy_file(FAKE_TDX, pathOf(exeOf(name)));
        return joinPath({root, name, "Borvant工具"});
    }

    // Starts a directory's Tdx the way a user would have, and waits until it is ready.
    ProcessId startFake(const std::string& name, const char* window = "visible") {
        setEnvironment("FAKE_TDX_WINDOW", window);
        auto started = platform::startProgram(exeOf(name), dirOf(name));
        setEnvironment("FAKE_TDX_WINDOW", "visible");
        EXPECT_TRUE(started.ok()) << started.error();
        if (!started) return 0;
        const ProcessId id = started.value();
        if (std::string(window) == "hidden") {
            EXPECT_TRUE(eventually([&] { return !linesOf(recordOf(name, "started.txt")).empty(); }));
        } else {
            EXPECT_TRUE(eventually([&] { return system.findWindowByPID(id) != 0; })) << "no window of " << name;
        }
        return id;
    }

    // The running fake Tdx programs whose executable lies below `folder`.
    std::vector<ProcessId> fakesUnder(const std::string& folder) {
        std::vector<ProcessId> ids;
        for (ProcessId id : findProcessIDsByName(system, "TdxW.exe")) {
            auto path = system.getProcessPath(id);
            if (path && path.value().size() > folder.size() && equalFold(path.value().substr(0, folder.size()), folder))
                ids.push_back(id);
        }
        return ids;
    }

    std::vector<std::string> stockMessagesOf(const std::string& name, std::size_t expected) {
        eventually([&] { return linesOf(recordOf(name, "stock-messages.txt")).size() >= expected; });
        return linesOf(recordOf(name, "stock-messages.txt"));
    }

    void expectNoTdxRunning() {
        ASSERT_TRUE(findProcessIDsByName(system, "TdxW.exe").empty())
            << "a TdxW.exe of something else runs on this system; these tests need none";
    }

    testing_support::TempFolder tempFolder;  // removed in TearDown, once the fakes have ended
    std::string root = tempFolder.text();
    TdxServices system;
    std::vector<std::string> messages;
};

TEST_F(TdxEndToEnd, LinkStartsThisInstallationsTdxWhenNoneRuns) {
    expectNoTdxRunning();
    const std::string tool = layOutTdx("tdx");
    setEnvironment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--process-per-site");

    LinkStock(system, tool, "600519");

    EXPECT_TRUE(messages.empty()) << messages[0];
    const auto starts = linesOf(recordOf("tdx", "started.txt"));
    ASSERT_EQ(starts.size(), 1u);
    // Started with no arguments, in the Tdx directory, with the tool's environment.
    EXPECT_EQ(fieldsOf(starts[0]), (std::vector<std::string>{dirOf("tdx"), "0", "--process-per-site"}));
    EXPECT_EQ(stockMessagesOf("tdx", 1), std::vector<std::string>{"7600519"});
    const auto ours = fakesUnder(dirOf("tdx"));
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(foregroundWindow(), system.findWindowByPID(ours[0]));
}

// Links from several pages at once while no Tdx runs: Tdx is started once, and every link
// reaches it.
TEST_F(TdxEndToEnd, LinksAtTheSameTimeStartTdxOnce) {
    expectNoTdxRunning();
    const std::string tool = layOutTdx("tdx");
    setEnvironment("FAKE_TDX_WINDOW_DELAY_MS", "300");
    std::mutex mu;
    system.showMessage = [&](const std::string& title, const std::string& text) {
        std::lock_guard lock(mu);
        messages.push_back(title + "|" + text);
    };

    std::vector<std::thread> links;
    for (const char* code : {"600519", "000001", "300750"})
        links.emplace_back([&, code] { LinkStock(system, tool, code); });
    for (auto& t : links) t.join();

    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(linesOf(recordOf("tdx", "started.txt")).size(), 1u);
    EXPECT_EQ(fakesUnder(dirOf("tdx")).size(), 1u);
    auto received = stockMessagesOf("tdx", 3);
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"6000001", "6300750", "7600519"}));
}

TEST_F(TdxEndToEnd, LinkUsesTheWindowOfATdxOfAnotherDirectoryAndTheMessageReachesEveryTdx) {
    const std::string tool = layOutTdx("ours");
    layOutTdx("other");
    layOutTdx("other-hidden");
    const ProcessId hidden = startFake("other-hidden", "hidden");
    const ProcessId other = startFake("other");

    LinkStock(system, tool, " SZ000001 ");

    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_TRUE(linesOf(recordOf("ours", "started.txt")).empty()) << "this installation's Tdx was started";
    EXPECT_EQ(foregroundWindow(), system.findWindowByPID(other));
    EXPECT_EQ(stockMessagesOf("other", 1), std::vector<std::string>{"6000001"});
    EXPECT_EQ(stockMessagesOf("other-hidden", 1), std::vector<std::string>{"6000001"});
    EXPECT_EQ(fakesUnder(root).size(), 2u);
    (void)hidden;
}

TEST_F(TdxEndToEnd, LinkWithOnlyAHiddenTdxWindowGivesUpAfterTwoSeconds) {
    const std::string tool = layOutTdx("ours");
    layOutTdx("other");
    startFake("other", "hidden");

    const auto before = Clock::now();
    LinkStock(system, tool, "600519");
    const auto waited = Clock::now() - before;

    EXPECT_EQ(messages, std::vector<std::string>{"联动通达信失败|通达信正在运行，但未找到主窗口，请稍后重试"});
    EXPECT_GE(waited, 2000ms);
    EXPECT_TRUE(linesOf(recordOf("other", "stock-messages.txt")).empty()) << "posted although no window was found";
    EXPECT_TRUE(linesOf(recordOf("ours", "started.txt")).empty());
}

TEST_F(TdxEndToEnd, LinkWaitsForAStartedTdxThatShowsItsWindowLate) {
    expectNoTdxRunning();
    const std::string tool = layOutTdx("tdx");
    setEnvironment("FAKE_TDX_WINDOW_DELAY_MS", "1200");

    LinkStock(system, tool, "430047");

    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(stockMessagesOf("tdx", 1), std::vector<std::string>{"4430047"});
}

TEST_F(TdxEndToEnd, LinkReportsATdxThatCannotBeStarted) {
    expectNoTdxRunning();
    const std::string tool = layOutTdx("tdx");
    // Not a program at all.
    std::ofstream(pathOf(exeOf("tdx")), std::ios::trunc) << "this is not a program\n";
    fs::permissions(pathOf(exeOf("tdx")), fs::perms::owner_read | fs::perms::owner_write);

    LinkStock(system, tool, "600519");

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("联动通达信失败|启动通达信失败: ", 0), 0u) << messages[0];
}

TEST_F(TdxEndToEnd, ActivateIgnoresAnotherInstallationAndStartsThisOne) {
    // This installation has no T0002: activation does not need it.
    const std::string tool = layOutTdx("ours", false);
    layOutTdx("other");
    const ProcessId other = startFake("other");

    auto answer = ActivateOrStartTdx(system, tool);

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "通达信已启动");
    EXPECT_EQ(linesOf(recordOf("ours", "started.txt")).size(), 1u);
    const auto ours = fakesUnder(dirOf("ours"));
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(foregroundWindow(), system.findWindowByPID(ours[0]));
    EXPECT_EQ(fakesUnder(dirOf("other")), std::vector<ProcessId>{other});
}

TEST_F(TdxEndToEnd, ActivateBringsThisInstallationsRunningTdxForward) {
    const std::string tool = layOutTdx("ours");
    layOutTdx("other");
    const ProcessId ours = startFake("ours");
    startFake("other");  // started last, so it is in front

    auto answer = ActivateOrStartTdx(system, tool);

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "通达信已运行");
    EXPECT_EQ(linesOf(recordOf("ours", "started.txt")).size(), 1u) << "started a second time";
    EXPECT_EQ(foregroundWindow(), system.findWindowByPID(ours));
}

TEST_F(TdxEndToEnd, ActivateWithThisInstallationsWindowHiddenAnswersRunning) {
    const std::string tool = layOutTdx("ours");
    startFake("ours", "hidden");

    auto answer = ActivateOrStartTdx(system, tool);

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "通达信已运行");
    EXPECT_EQ(linesOf(recordOf("ours", "started.txt")).size(), 1u);
}

TEST_F(TdxEndToEnd, ActivateReportsAMissingExecutable) {
    const std::string tool = layOutTdx("ours");
    fs::remove(pathOf(exeOf("ours")));

    auto answer = ActivateOrStartTdx(system, tool);

    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind("未找到通达信主程序: ", 0), 0u) << answer.error();
}

TEST_F(TdxEndToEnd, CloseEndsBothProcessesOfThisInstallationOnly) {
    const std::string tool = layOutTdx("ours");
    layOutTdx("other");
    startFake("ours");
    startFake("ours", "hidden");
    const ProcessId other = startFake("other");
    ASSERT_EQ(fakesUnder(dirOf("ours")).size(), 2u);

    auto answer = CloseTdx(system, tool);

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "已成功退出 2 个通达信进程");
    EXPECT_TRUE(eventually([&] { return fakesUnder(dirOf("ours")).empty(); })) << "still running";
    EXPECT_EQ(fakesUnder(dirOf("other")), std::vector<ProcessId>{other});
}

TEST_F(TdxEndToEnd, CloseLeavesAnotherInstallationAlone) {
    const std::string tool = layOutTdx("ours");
    layOutTdx("other");
    const ProcessId other = startFake("other");

    auto answer = CloseTdx(system, tool);

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "未找到对应目录下的通达信进程");
    EXPECT_EQ(fakesUnder(dirOf("other")), std::vector<ProcessId>{other});
}

TEST_F(TdxEndToEnd, CloseWithNoTdxRunning) {
    expectNoTdxRunning();
    const std::string tool = layOutTdx("ours");

    auto answer = CloseTdx(system, tool);

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "通达信未运行");
}


// ---- Links through the bridge's /link route, as a web page sends them ----

#ifdef _WIN32
// The real message boxes: the open ones are read off the screen and closed by the test.
class FailureBoxesOnScreen {
public:
    platform::ShowMessage showBox() { return platform::showMessage; }

    // The text of every open box titled "联动通达信失败".
    std::vector<std::string> openTexts() {
        std::vector<std::string> texts;
        EnumWindows(
            [](HWND window, LPARAM found) -> BOOL {
                wchar_t title[64] = L"";
                GetWindowTextW(window, title, 64);
                if (IsWindowVisible(window) && std::wstring(title) == L"联动通达信失败") {
                    wchar_t text[512] = L"";
                    GetDlgItemTextW(window, 0xFFFF, text, 512);  // a message box's text
                    reinterpret_cast<std::vector<std::string>*>(found)->push_back(narrow(text));
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts));
        return texts;
    }

    void closeAll() {
        EnumWindows(
            [](HWND window, LPARAM) -> BOOL {
                wchar_t title[64] = L"";
                GetWindowTextW(window, title, 64);
                if (std::wstring(title) == L"联动通达信失败") PostMessageW(window, WM_COMMAND, IDOK, 0);
                return TRUE;
            },
            0);
    }
};
#else
// Without GTK's loop running, the Linux box only logs: boxes here stay open, as a real one
// waits for the user, until the test closes them all.
class FailureBoxesOnScreen {
public:
    platform::ShowMessage showBox() {
        return [this](const std::string&, const std::string& text) {
            std::unique_lock lock(mu_);
            open_.push_back(text);
            closed_.wait(lock, [&] { return closing_; });
            open_.erase(std::find(open_.begin(), open_.end(), text));
        };
    }
    std::vector<std::string> openTexts() {
        std::lock_guard lock(mu_);
        return open_;
    }
    void closeAll() {
        std::lock_guard lock(mu_);
        closing_ = true;
        closed_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable closed_;
    bool closing_ = false;
    std::vector<std::string> open_;
};
#endif

bridge::Settings bridgeSettings(int port = 0) {
    bridge::Settings settings = bridge::shippedSettings();
    settings.port = port;
    settings.limits.startPause = std::chrono::milliseconds(20);
    return settings;
}

// The bridge's links run this installation's LinkStock with a copy of the test's system, since
// a link task may outlive the test that started it.
bridge::BridgeServices linkingServices(const TdxServices& system, const std::string& tool) {
    bridge::BridgeServices services;
    services.linkStock = [system, tool](std::string code) { LinkStock(system, tool, code); };
    services.log = [](std::string_view) {};
    return services;
}

std::string linkAnswer(int port, const std::string& code) {
    bridge::testing::ClientRequest request;
    request.target = "/link?code=" + code;
    return bridge::testing::fetch(port, request).body;
}

// A page that sends hundreds of bad links cannot switch linking off: each distinct failure has
// one box at most, the repeats are only logged, and the valid link after them reaches Tdx.
TEST_F(TdxEndToEnd, AValidLinkAfter300BadOnesReachesTdxWithOneBoxPerText) {
    expectNoTdxRunning();
    const std::string tool = layOutTdx("tdx");
    auto screen = std::make_shared<FailureBoxesOnScreen>();
    auto failures = std::make_shared<FailureBoxes>(screen->showBox(), [](std::string_view) {});
    system.showMessage = [screen, failures](const std::string& title, const std::string& text) {
        failures->show(title, text);
    };
    bridge::Bridge accelerator(bridgeSettings(), linkingServices(system, tool));
    ASSERT_EQ(accelerator.start(), "加速器启动成功");
    const int port = accelerator.listeningPort();
    ASSERT_NE(port, 0);

    const char* bad[] = {"bad", "600519.SH", "%00600519"};
    for (int i = 0; i < 300; ++i) ASSERT_EQ(linkAnswer(port, bad[i % 3]), "ok") << i;
    ASSERT_EQ(linkAnswer(port, "600519"), "ok");

    EXPECT_EQ(stockMessagesOf("tdx", 1), std::vector<std::string>{"7600519"});
    std::vector<std::string> open;
    EXPECT_TRUE(eventually([&] { return (open = screen->openTexts()).size() == 3; })) << open.size() << " boxes";
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (std::vector<std::string>{"股票代码格式不正确: 600519.SH", "股票代码格式不正确: \\x00600519",
                                              "股票代码格式不正确: bad"}));
    EXPECT_EQ(linesOf(recordOf("tdx", "started.txt")).size(), 1u);

    (void)accelerator.stop();
    screen->closeAll();
    EXPECT_TRUE(eventually([&] { return failures->open() == 0; }));
}

// A link that comes while the start button waits for a late window is not held behind that
// wait: it lands as soon as the window appears. The delay is printed; the bound asserted only
// catches a link that waited for something else.
TEST_F(TdxEndToEnd, ALinkWhileTheStartButtonWaitsLandsWhenTheWindowAppears) {
    expectNoTdxRunning();
    const std::string tool = layOutTdx("tdx");
    // Late enough that the link is surely sent before the window, on a loaded machine too.
    setEnvironment("FAKE_TDX_WINDOW_DELAY_MS", "6000");

    Result<std::string> started = fail("not answered");
    std::thread startButton([&] { started = ActivateOrStartTdx(system, tool); });
    std::vector<ProcessId> ours;
    ASSERT_TRUE(eventually([&] { return !(ours = fakesUnder(dirOf("tdx"))).empty(); }));
    ASSERT_EQ(system.findWindowByPID(ours[0]), 0u) << "the window came before the link was sent";

    std::thread link([&] { LinkStock(system, tool, "600519"); });
    Clock::time_point windowSeen, landed;
    const bool appeared = eventually([&] { return system.findWindowByPID(ours[0]) != 0; }, 30s);
    windowSeen = Clock::now();
    const bool arrived = eventually([&] { return !linesOf(recordOf("tdx", "stock-messages.txt")).empty(); }, 30s);
    landed = Clock::now();
    link.join();
    startButton.join();

    ASSERT_TRUE(appeared);
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(linesOf(recordOf("tdx", "stock-messages.txt")), std::vector<std::string>{"7600519"});
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value(), "通达信已启动");
    EXPECT_EQ(linesOf(recordOf("tdx", "started.txt")).size(), 1u) << "started twice";
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(landed - windowSeen);
    std::printf("link landed %lld ms after the window appeared\n", static_cast<long long>(delay.count()));
    EXPECT_LT(delay, 5000ms);
}

#ifndef _WIN32
int unusedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Whether a connection to the port is refused at once (nothing listens), as against accepted.
bool refused(int port) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool wasRefused =
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(client);
    return wasRefused;
}

// The Tdx a link started gets standard input, output and error only: the accelerator's port is
// free the moment it stops, and it starts again on it.
TEST_F(TdxEndToEnd, AfterALinkStartedTdxTheAcceleratorStopsAndStartsOnItsPortAgain) {
    expectNoTdxRunning();
    const std::string tool = layOutTdx("tdx");
    const int port = unusedPort();
    bridge::Bridge accelerator(bridgeSettings(port), linkingServices(system, tool));
    ASSERT_EQ(accelerator.start(), "加速器启动成功");
    ASSERT_TRUE(eventually([&] { return accelerator.checkStatus(); }));

    ASSERT_EQ(linkAnswer(port, "600519"), "ok");
    EXPECT_EQ(stockMessagesOf("tdx", 1), std::vector<std::string>{"7600519"});
    EXPECT_EQ(linesOf(recordOf("tdx", "descriptors.txt")), std::vector<std::string>{"0 1 2"});

    auto stopped = accelerator.stop();
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(stopped.value(), "加速器已停止");
    EXPECT_TRUE(refused(port)) << "something still listens on the accelerator's port";

    EXPECT_EQ(accelerator.start(), "加速器启动成功");
    EXPECT_TRUE(eventually([&] { return accelerator.checkStatus(); })) << "the accelerator did not start again";
    EXPECT_EQ(accelerator.listeningPort(), port);
    EXPECT_EQ(fakesUnder(dirOf("tdx")).size(), 1u) << "Tdx did not keep running";
    (void)accelerator.stop();
}
#endif

}  // namespace
}  // namespace borvant::tdx
