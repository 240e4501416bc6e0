// Stock linking over a made-up process and window system, with a real Tdx directory on
// disk: the order of the steps and every text of the message box.
#include "tdx/stock_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "fake_tdx_system.h"
#include "support/temp_folder.h"

namespace borvant::tdx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct LinkCase {
    const char* what;
    const char* code;
    std::function<void(FakeWorld&, const std::string& tdxDirectory)> arrange;
    const char* message;  // "" when nothing is shown
    std::vector<std::string> calls;
};

class StockLink : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tdxDirectory / "T0002");
        fs::create_directories(tdxDirectory / "Borvant工具");
        std::ofstream(tdxDirectory / "TdxW.exe") << "MZ";
    }
    testing_support::TempFolder tdxFolder;
    const fs::path& tdxDirectory = tdxFolder.path();
};

TEST_F(StockLink, Table) {
    const auto tdxRunning = [](FakeWorld& w, const std::string& dir) {
        w.existingFiles = {dir + "/TdxW.exe"};
        w.processes = {{5, "TdxW.exe", "/elsewhere/TdxW.exe", 55}};
    };
    const LinkCase cases[] = {
        {"a running Tdx is brought forward, then the message follows 120 ms later", " 600519 ", tdxRunning, "",
         {"front 55", "sleep 120", "post 7600519"}},
        {"a prefixed code in capitals", "SZ000001", tdxRunning, "", {"front 55", "sleep 120", "post 6000001"}},
        {"no Tdx runs: this installation's is started", "830799",
         [](FakeWorld& w, const std::string& dir) {
             w.existingFiles = {dir + "/TdxW.exe"};
             w.startedProcess = {900, "TdxW.exe", dir + "/TdxW.exe", 99, 1400ms};
         },
         "", {"start", "front 99", "sleep 120", "post 4830799"}},
        {"not a stock code: the trimmed input is shown", "  600519.SH ", tdxRunning, "股票代码格式不正确: 600519.SH", {}},
        {"full-width digits", "６００５１９", tdxRunning, "股票代码格式不正确: ６００５１９", {}},
        {"empty", "   ", tdxRunning, "股票代码格式不正确: ", {}},
        {"executable gone", "600519", [](FakeWorld&, const std::string&) {}, "未找到通达信主程序: stat ", {}},
        {"running Tdx without a window", "600519",
         [](FakeWorld& w, const std::string& dir) {
             w.existingFiles = {dir + "/TdxW.exe"};
             w.processes = {{5, "TdxW.exe", "/elsewhere/TdxW.exe", 0}};
         },
         "通达信正在运行，但未找到主窗口，请稍后重试", {}},
        {"message cannot be posted", "600519",
         [](FakeWorld& w, const std::string& dir) {
             w.existingFiles = {dir + "/TdxW.exe"};
             w.processes = {{5, "TdxW.exe", "/elsewhere/TdxW.exe", 55}};
             w.postError = "发送通达信联动消息失败: X 连接已断开";
         },
         "发送通达信联动消息失败: X 连接已断开", {"front 55", "sleep 120", "post 7600519"}},
    };
    const std::string dir = tdxDirectory.string();
    for (const auto& c : cases) {
        FakeWorld world;
        c.arrange(world, dir);
        LinkStock(world.system(), dir + "/Borvant工具", c.code);
        if (*c.message) {
            ASSERT_EQ(world.messages.size(), 1u) << c.what;
            EXPECT_EQ(world.messages[0].first, "联动通达信失败") << c.what;
            EXPECT_EQ(world.messages[0].second.rfind(c.message, 0), 0u)
                << c.what << ": " << world.messages[0].second;
        } else {
            EXPECT_TRUE(world.messages.empty()) << c.what << ": " << world.messages[0].second;
        }
        // Where it is started is the subject of the next test.
        std::vector<std::string> calls = world.calls;
        if (!calls.empty() && calls[0].rfind("start ", 0) == 0) calls[0] = "start";
        EXPECT_EQ(calls, c.calls) << c.what;
    }
}

// UIPI drops what an unelevated program posts to an elevated one and reports it posted: the
// elevation is looked at first, the message still goes out to every Tdx that can take it, and
// the box says why this one did not switch.
TEST_F(StockLink, AnElevatedTdxIsNamedInTheBox) {
    struct ElevationCase {
        const char* what;
        std::optional<bool> tdxElevated;
        bool weRunElevated;
        bool elevatedBox;
        bool anotherTdxElevated = false;  // a second Tdx, elevated, whose window is not found
    };
    const ElevationCase cases[] = {
        {"Tdx elevated, we are not", true, false, true},
        {"both elevated", true, true, false},
        {"neither", false, false, false},
        {"the system does not say", std::nullopt, false, false},
        {"another Tdx is elevated, the one in front is not", false, false, false, true},
    };
    const std::string dir = tdxDirectory.string();
    for (const auto& c : cases) {
        FakeWorld world;
        world.existingFiles = {dir + "/TdxW.exe"};
        FakeProcess tdx{5, "TdxW.exe", "/elsewhere/TdxW.exe", 55};
        tdx.elevated = c.tdxElevated;
        world.processes = {tdx};
        if (c.anotherTdxElevated) {
            FakeProcess other{6, "TdxW.exe", "/another/TdxW.exe", 0};
            other.elevated = true;
            world.processes.push_back(other);
        }
        world.weRunElevated = c.weRunElevated;
        LinkStock(world.system(), dir + "/Borvant工具", "600519");
        EXPECT_EQ(world.calls, (std::vector<std::string>{"front 55", "sleep 120", "post 7600519"})) << c.what;
        if (c.elevatedBox) {
            EXPECT_EQ(world.messages, (std::vector<std::pair<std::string, std::string>>{
                                          {"联动通达信失败", "通达信以管理员身份运行，收不到本程序的联动消息。"
                                                             "请以普通方式重新启动通达信，或以管理员身份运行本程序。"}}))
                << c.what;
        } else {
            EXPECT_TRUE(world.messages.empty()) << c.what;
        }
    }
}

TEST_F(StockLink, ToolOutsideATdxDirectory) {
    FakeWorld world;
    fs::remove(tdxDirectory / "TdxW.exe");
    LinkStock(world.system(), (tdxDirectory / "Borvant工具").string(), "600519");
    ASSERT_EQ(world.messages.size(), 1u);
    EXPECT_EQ(world.messages[0],
              std::make_pair(std::string("联动通达信失败"),
                             std::string("路径有误，请将本程序放到通达信安装目录的“Borvant工具”文件夹下！")));
    EXPECT_TRUE(world.calls.empty());
}

TEST_F(StockLink, StartedTdxIsStartedInTheTdxDirectory) {
    FakeWorld world;
    const std::string dir = tdxDirectory.string();
    world.existingFiles = {dir + "/TdxW.exe"};
    world.startedProcess = {900, "TdxW.exe", dir + "/TdxW.exe", 99};
    auto linked = linkStockToTdx(world.system(), dir + "/Borvant工具", "sh600519");
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_EQ(world.calls[0], "start " + dir + "/TdxW.exe in " + dir);
}

}  // namespace
}  // namespace borvant::tdx
