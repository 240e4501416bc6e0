// Activation and closing over a made-up system: which processes belong to this
// installation, what is started, brought forward and ended, and the texts.
#include "tdx/start_close.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "fake_tdx_system.h"

namespace borvant::tdx {
namespace {

using namespace std::chrono_literals;

const std::string toolFolder = "/opt/tdx/Borvant工具";
const std::string ours = "/opt/tdx/TdxW.exe";

struct ActivateCase {
    const char* what;
    std::vector<FakeProcess> running;
    std::function<void(FakeWorld&)> arrange;
    std::string answer;                  // the text, or the error
    bool ok;
    std::vector<std::string> calls;
    std::chrono::milliseconds elapsed;
};

TEST(ActivateOrStartTdx, Table) {
    const auto oursExists = [](FakeWorld& w) { w.existingFiles = {ours}; };
    const ActivateCase cases[] = {
        {"this installation runs, path in other letter case",
         {{4, "TdxW.exe", "/other/TdxW.exe", 44}, {5, "TDXW.EXE", "/OPT/TDX/tdxw.EXE", 55}}, oursExists,
         "通达信已运行", true, {"front 55"}, 0ms},
        {"only another installation runs: this one is started",
         {{4, "TdxW.exe", "/other/TdxW.exe", 44}},
         [](FakeWorld& w) {
             w.existingFiles = {ours};
             w.startedProcess = {900, "TdxW.exe", ours, 99, 600ms};
         },
         "通达信已启动", true, {"start /opt/tdx/TdxW.exe in /opt/tdx", "front 99"}, 600ms},
        {"another written form of the same folder does not belong",
         {{4, "TdxW.exe", "/opt/./tdx/TdxW.exe", 44}, {6, "TdxW.exe", "/opt/TDX~1/TdxW.exe", 66}}, oursExists,
         "通达信已启动", true, {"start /opt/tdx/TdxW.exe in /opt/tdx", "front 900"}, 0ms},
        {"unreadable path is passed over",
         {{4, "TdxW.exe", std::nullopt, 44}}, oursExists,
         "通达信已启动", true, {"start /opt/tdx/TdxW.exe in /opt/tdx", "front 900"}, 0ms},
        {"this installation runs with its window hidden: 2 s, nothing brought forward",
         {{5, "TdxW.exe", ours, 0}}, oursExists, "通达信已运行", true, {}, 2000ms},
        {"two of this installation: the first in list order is the one",
         {{5, "TdxW.exe", ours, 0}, {6, "TdxW.exe", ours, 66}}, oursExists, "通达信已运行", true, {}, 2000ms},
        {"started, no window within 10 s", {},
         [](FakeWorld& w) {
             w.existingFiles = {ours};
             w.startedProcess = {900, "TdxW.exe", ours, 0};
         },
         "通达信已启动", true, {"start /opt/tdx/TdxW.exe in /opt/tdx"}, 10000ms},
        {"executable missing and not running", {{4, "TdxW.exe", "/other/TdxW.exe", 44}}, [](FakeWorld&) {},
         "未找到通达信主程序: stat /opt/tdx/TdxW.exe: No such file or directory", false, {}, 0ms},
        {"start fails", {},
         [](FakeWorld& w) {
             w.existingFiles = {ours};
             w.startError = "/opt/tdx/TdxW.exe: Exec format error";
         },
         "启动通达信失败: /opt/tdx/TdxW.exe: Exec format error", false, {"start /opt/tdx/TdxW.exe in /opt/tdx"}, 0ms},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        world.processes = c.running;
        c.arrange(world);
        auto answer = ActivateOrStartTdx(world.system(), toolFolder);
        ASSERT_EQ(answer.ok(), c.ok) << c.what;
        EXPECT_EQ(c.ok ? answer.value() : answer.error(), c.answer) << c.what;
        EXPECT_EQ(world.calls, c.calls) << c.what;
        EXPECT_EQ(world.elapsed(), c.elapsed) << c.what;
    }
}

struct CloseCase {
    const char* what;
    std::vector<FakeProcess> running;
    std::string answer;
    std::vector<std::string> calls;
    std::vector<ProcessId> left;
    bool weRunElevated = false;
};

// 启动程序 clicked again while the first click's Tdx is listed under Wine's loader: the second
// click waits for that start's window instead of starting a second Tdx.
TEST(ActivateOrStartTdx, ASecondClickWhileAStartWaitsStartsNothing) {
    FakeWorld world;
    world.existingFiles = {ours};
    world.startedProcess = {900, "wine64-preloader", ours, 99, 3000ms};
    std::optional<Result<std::string>> second;
    world.laterAt = 1000ms;
    world.later = [&] { second = ActivateOrStartTdx(world.system(), toolFolder); };
    auto first = ActivateOrStartTdx(world.system(), toolFolder);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), "通达信已启动");
    ASSERT_TRUE(second.has_value() && second->ok());
    EXPECT_EQ(second->value(), "通达信已运行");
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "start " + ours + " in /opt/tdx"), 1);
}

TEST(CloseTdx, Table) {
    FakeProcess stubborn{7, "TdxW.exe", ours};
    stubborn.terminable = false;
    // The system refuses to end an elevated program for an unelevated one.
    FakeProcess elevated{3, "TdxW.exe", ours};
    elevated.terminable = false;
    elevated.elevated = true;
    FakeProcess unknown = stubborn;
    unknown.elevated = std::nullopt;
    FakeProcess elevatedElsewhere{2, "TdxW.exe", "/other/TdxW.exe"};
    elevatedElsewhere.elevated = true;
    const std::string elevatedText = "通达信以管理员身份运行，本程序无权退出它。请在通达信中退出，或以管理员身份运行本程序。";
    const CloseCase cases[] = {
        {"nothing runs", {{1, "explorer.exe", "/x/explorer.exe"}}, "通达信未运行", {}, {1}},
        {"only another installation", {{4, "TdxW.exe", "/other/TdxW.exe"}}, "未找到对应目录下的通达信进程", {}, {4}},
        {"two of this installation and another",
         {{5, "TdxW.exe", ours}, {4, "TdxW.exe", "/other/TdxW.exe"}, {6, "tdxw.exe", "/OPT/tdx/TdxW.EXE"}},
         "已成功退出 2 个通达信进程", {"terminate 5", "terminate 6"}, {4}},
        {"one cannot be ended, one cannot be read",
         {stubborn, {8, "TdxW.exe", std::nullopt}}, "未找到对应目录下的通达信进程", {"terminate 7"}, {7, 8}},
        {"one of two ended", {stubborn, {9, "TdxW.exe", ours}}, "已成功退出 1 个通达信进程",
         {"terminate 7", "terminate 9"}, {7}},
        {"ours runs elevated, we do not", {elevated}, elevatedText, {"terminate 3"}, {3}},
        {"ours runs elevated beside one that ends", {elevated, {9, "TdxW.exe", ours}}, "已成功退出 1 个通达信进程",
         {"terminate 3", "terminate 9"}, {3}},
        {"both elevated, and still it cannot be ended", {elevated}, "未找到对应目录下的通达信进程", {"terminate 3"}, {3},
         true},
        {"the system does not say", {unknown}, "未找到对应目录下的通达信进程", {"terminate 7"}, {7}},
        {"only another installation's runs elevated", {elevatedElsewhere, stubborn}, "未找到对应目录下的通达信进程",
         {"terminate 7"}, {2, 7}},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        world.processes = c.running;
        world.weRunElevated = c.weRunElevated;
        auto answer = CloseTdx(world.system(), toolFolder);
        ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error();
        EXPECT_EQ(answer.value(), c.answer) << c.what;
        EXPECT_EQ(world.calls, c.calls) << c.what;
        std::vector<ProcessId> left;
        for (const auto& p : world.processes) left.push_back(p.id);
        EXPECT_EQ(left, c.left) << c.what;
    }
}

TEST(StartAndClose, UnknownToolFolderIsAnErrorOfBoth) {
    FakeWorld world;
    world.processes = {{5, "TdxW.exe", ours, 55}};
    auto activated = ActivateOrStartTdx(world.system(), ".");
    auto closed = CloseTdx(world.system(), "");
    ASSERT_FALSE(activated.ok());
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(activated.error(), "无法获取本程序所在的目录");
    EXPECT_EQ(closed.error(), "无法获取本程序所在的目录");
    EXPECT_TRUE(world.calls.empty());
}

}  // namespace
}  // namespace borvant::tdx
