// Process and window discovery over a made-up system: the order of the searches, the
// 200 ms rounds and the two time limits.
#include "tdx/discovery.h"

#include <gtest/gtest.h>

#include <optional>

#include "fake_tdx_system.h"

namespace borvant::tdx {
namespace {

using namespace std::chrono_literals;

TEST(FindProcessIDsByName, FoldsCaseAndKeepsTheListOrder) {
    FakeWorld world;
    world.processes = {{7, "explorer.exe"}, {9, "TDXW.EXE"}, {3, "TdxW.exe"}, {4, "tdxw.exe.bak"},
                       {5, "TdxW.exe "}, {2, "tdxw.exe"}};
    EXPECT_EQ(findProcessIDsByName(world.system(), "TdxW.exe"), (std::vector<ProcessId>{9, 3, 2}));
    world.processes.clear();
    EXPECT_TRUE(findProcessIDsByName(world.system(), "TdxW.exe").empty());
}

TEST(WaitForWindowByPIDs, RoundsEvery200msUntilTheLimitAndNoRoundAfterTheLastPause) {
    FakeWorld world;
    world.processes = {{1}, {2}};  // never a window
    EXPECT_EQ(waitForWindowByPIDs(world.system(), {1, 2}, 2000ms), 0u);
    EXPECT_EQ(world.elapsed(), 2000ms);
    EXPECT_EQ(world.windowLookups, 10 * 2);  // rounds at 0, 200, …, 1800 ms
}

TEST(WaitForWindowByPIDs, TakesTheFirstProcessInListOrderThatHasAWindowInTheRound) {
    FakeWorld world;
    world.processes = {{1, "TdxW.exe", {}, 11, 1000ms}, {2, "TdxW.exe", {}, 22, 600ms}, {3, "TdxW.exe", {}, 33, 600ms}};
    EXPECT_EQ(waitForWindowByPIDs(world.system(), {1, 3, 2}, 2000ms), 33u);
    EXPECT_EQ(world.elapsed(), 600ms);
}

TEST(WaitForWindowByPIDs, AWindowAlreadyThereNeedsNoPause) {
    FakeWorld world;
    world.processes = {{1, "TdxW.exe", {}, 11}};
    EXPECT_EQ(waitForWindowByPIDs(world.system(), {1}, 2000ms), 11u);
    EXPECT_EQ(world.elapsed(), 0ms);
}

TEST(EnsureTdxWindow, UsesAnyRunningTdxWhateverItsFolder) {
    FakeWorld world;
    world.processes = {{5, "tdxw.exe", "/other/TdxW.exe", 0}, {6, "TdxW.exe", "/elsewhere/TdxW.exe", 66, 400ms}};
    auto window = ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe");
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ(window.value(), 66u);
    EXPECT_TRUE(world.calls.empty());  // nothing started
}

TEST(EnsureTdxWindow, RunningTdxWithoutAWindowFailsAfterTwoSecondsWithoutStartingAnother) {
    FakeWorld world;
    world.processes = {{5, "TdxW.exe", "/opt/tdx/TdxW.exe", 0}};
    auto window = ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe");
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.error(), "通达信正在运行，但未找到主窗口，请稍后重试");
    EXPECT_EQ(world.elapsed(), 2000ms);
    EXPECT_TRUE(world.calls.empty());
}

TEST(EnsureTdxWindow, StartsTheGivenExecutableInItsFolderAndWaitsForItsWindow) {
    FakeWorld world;
    world.processes = {{5, "notepad.exe", "/bin/notepad.exe", 55}};
    world.startedProcess = {900, "TdxW.exe", "/opt/tdx/TdxW.exe", 99, 3000ms};
    auto window = ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe");
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ(window.value(), 99u);
    EXPECT_EQ(world.calls, std::vector<std::string>{"start /opt/tdx/TdxW.exe in /opt/tdx"});
    EXPECT_EQ(world.elapsed(), 3000ms);
}

TEST(EnsureTdxWindow, StartedTdxWithoutAWindowFailsAfterTenSecondsAndIsLeftRunning) {
    FakeWorld world;
    world.startedProcess = {900, "TdxW.exe", "/opt/tdx/TdxW.exe", 99, 10001ms};
    auto window = ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe");
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.error(), "已启动通达信，但未找到主窗口");
    EXPECT_EQ(world.elapsed(), 10000ms);
    ASSERT_EQ(world.processes.size(), 1u);
    // A second request then finds it running and, once its window is there, uses it.
    auto again = ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), 99u);
    EXPECT_EQ(world.calls.size(), 1u);  // started once only
}

// A link that comes while a start waits for its window is not held until that wait is over:
// it waits for the same window, until the start's own 10 s run out (not only 2 s), and Tdx is
// started once, also while the process list does not show it by name yet (under Wine it is
// listed as Wine's loader for its first moments).
TEST(EnsureTdxWindow, ALinkWhileAStartWaitsFindsTheStartsWindow) {
    struct LateCase {
        const char* what;
        const char* listedAs;
        std::chrono::milliseconds windowAfter;
        bool linkFinds;
        std::chrono::milliseconds linkEnds;
        bool startFinds;
    };
    const LateCase cases[] = {
        {"the window shows 6 s after the start", "TdxW.exe", 6000ms, true, 6000ms, true},
        {"the window shows only after the start's 10 s", "TdxW.exe", 10200ms, false, 10000ms, false},
        {"the started Tdx is listed under the loader's name", "wine64-preloader", 6000ms, true, 6000ms, true},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        world.startedProcess = {900, c.listedAs, "/opt/tdx/TdxW.exe", 99, c.windowAfter};
        std::optional<Result<WindowHandle>> link;
        std::chrono::milliseconds linkEnded{};
        world.laterAt = 1400ms;
        world.later = [&] {
            link = ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe");
            linkEnded = world.elapsed();
        };
        auto start = ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe");
        ASSERT_TRUE(link.has_value()) << c.what;
        EXPECT_EQ(link->ok(), c.linkFinds) << c.what;
        if (c.linkFinds) EXPECT_EQ(link->value(), 99u) << c.what;
        else EXPECT_EQ(link->error(), "通达信正在运行，但未找到主窗口，请稍后重试") << c.what;
        EXPECT_EQ(linkEnded, c.linkEnds) << c.what;
        EXPECT_EQ(start.ok(), c.startFinds) << c.what;
        EXPECT_EQ(world.calls, std::vector<std::string>{"start /opt/tdx/TdxW.exe in /opt/tdx"}) << c.what;
    }
    // Once the start is over, a running Tdx's window is waited for 2 s again.
    FakeWorld world;
    world.processes = {{5, "TdxW.exe", "/opt/tdx/TdxW.exe", 0}};
    EXPECT_FALSE(ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe").ok());
    EXPECT_EQ(world.elapsed(), 2000ms);
}

TEST(EnsureTdxWindow, StartFailurePassesTheSystemTextOn) {
    FakeWorld world;
    world.startError = "/opt/tdx/TdxW.exe: Permission denied";
    auto window = ensureTdxWindow(world.system(), "/opt/tdx/TdxW.exe");
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.error(), "启动通达信失败: /opt/tdx/TdxW.exe: Permission denied");
    EXPECT_EQ(world.elapsed(), 0ms);
}

}  // namespace
}  // namespace borvant::tdx
