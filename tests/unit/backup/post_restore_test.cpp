// The post-restore set-up with its shortcut and display-scaling services replaced, on real
// target folders; runs natively and under Wine.
#include "backup/post_restore.h"

#include <gtest/gtest.h>

#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::native;
using testing::TempFolder;

TEST(PostRestore, ExtractVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {"new_tdx_v7.65", "v7.65"}, {"通达信V7.66", "V7.66"}, {"tdx2025", "2025"},
        {"zszq", "zszq"},           {"", ""},                  {"Tdx's copy", "Tdx's copy"}, {"Tdx v2's copy", "v2's copy"},
    };
    for (const auto& [name, version] : cases) EXPECT_EQ(extractVersion(name), version) << name;
}

TEST(PostRestore, FindBorvantIcon) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> toolFolder;  // empty: no tool folder at all
        const char* icon;                               // relative to the target
    };
    const Case cases[] = {
        {"one icon", {{"borvant.ico", "i"}, {"Borvant.exe", "MZ"}}, "Borvant工具/borvant.ico"},
        {"capital first", {{"borvant_small.ico", "i"}, {"Borvant.ico", "i"}}, "Borvant工具/Borvant.ico"},
        {"a folder of that name", {{"borvant.ico/", ""}}, "TdxW.exe"},
        {"other icons only", {{"tdx.ico", "i"}, {"borvant.png", "p"}}, "TdxW.exe"},
        {"no tool folder", {}, "TdxW.exe"},
    };
    for (const auto& c : cases) {
        TempFolder target;
        testing::writeFile(target / "TdxW.exe", "MZ");
        testing::makeTree(target / "Borvant工具", c.toolFolder);
        EXPECT_EQ(findBorvantIcon(target.text()), native(target.text() + "/" + c.icon)) << c.what;
    }
}

class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        testing::makeTree(root / "Tdx/new_tdx_v7.65", {{"TdxW.exe", "MZ"}, {"Borvant工具/borvant.ico", "i"}});
        std::filesystem::create_directories(root / "home/Desktop");
        target = root.text("Tdx/new_tdx_v7.65");
    }

    SetupServices services() {
        SetupServices s;
        s.desktopFolder = [this]() -> Result<std::string> {
            if (desktop.empty()) return fail("无法确定桌面文件夹: no such folder");
            return desktop;
        };
        s.shortcutSuffix = ".lnk";
        s.writeShortcut = [this](const platform::ShortcutValues& v) -> Result<void> {
            written.push_back(v);
            if (!shortcutError.empty()) return fail(shortcutError);
            testing::writeFile(testing::pathOf(v.file), "link");
            return {};
        };
        s.systemDPI = [this] { return dpi; };
        s.setDPIAwareRegistry = [this](const std::string& exe, bool remove) -> Result<void> {
            registry.push_back(exe + (remove ? " remove" : " set"));
            if (!registryError.empty()) return fail(registryError);
            return {};
        };
        return s;
    }

    std::vector<std::string> run() {
        std::vector<std::string> report = {"恢复完成，共处理 1 项。"};
        runPostRestoreSetup(target, report, services());
        return report;
    }

    TempFolder root;
    std::string target;
    std::string desktop = root.text("home/Desktop");
    int dpi = 96;
    std::string shortcutError, registryError;
    std::vector<platform::ShortcutValues> written;
    std::vector<std::string> registry;
};

TEST_F(Setup, AShortcutToTheRestoredTdx) {
    EXPECT_EQ(run(), (std::vector<std::string>{"恢复完成，共处理 1 项。", "已创建桌面快捷方式。"}));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].file, native(desktop + "/new_tdx_v7.65.lnk"));
    EXPECT_EQ(written[0].target, native(target + "/TdxW.exe"));
    EXPECT_EQ(written[0].workingFolder, target);
    EXPECT_EQ(written[0].description, "版本:v7.65");
    EXPECT_EQ(written[0].icon, native(target + "/Borvant工具/borvant.ico"));
    EXPECT_TRUE(registry.empty());
}

TEST_F(Setup, AnExistingShortcutIsLeftAlone) {
    testing::writeFile(root / "home/Desktop/new_tdx_v7.65.lnk", "the user's own");
    EXPECT_EQ(run().back(), "已创建桌面快捷方式。");
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(testing::readFile(root / "home/Desktop/new_tdx_v7.65.lnk"), "the user's own");
}

TEST_F(Setup, DisplayScalingFromTwoHundredPercent) {
    struct Case {
        int dpi;
        std::string registryError;
        std::vector<std::string> tail;  // lines after the shortcut's
    };
    const Case cases[] = {
        {96, "", {}},
        {144, "", {}},
        {191, "", {}},
        {192, "", {"检测到高清屏，已优化程序缩放注册表。"}},
        {288, "", {"检测到高清屏，已优化程序缩放注册表。"}},
        {192, "access denied", {"优化高清屏注册表失败: access denied"}},
    };
    for (const auto& c : cases) {
        dpi = c.dpi;
        registryError = c.registryError;
        registry.clear();
        std::filesystem::remove_all(root / "home/Desktop");
        std::filesystem::create_directories(root / "home/Desktop");
        auto report = run();
        std::vector<std::string> tail(report.begin() + 2, report.end());
        EXPECT_EQ(tail, c.tail) << c.dpi;
        EXPECT_EQ(registry.size(), c.tail.size()) << c.dpi;
        if (!registry.empty()) {
            EXPECT_EQ(registry[0], native(target + "/TdxW.exe") + " set");
        }
    }
}

TEST_F(Setup, ShortcutFailuresStillLetTheDisplayStepRun) {
    const std::string missing = root.text("home/桌面");
    const struct {
        std::string desktop;  // empty: the system cannot name one
        std::string shortcutError;
        std::string line;
    } cases[] = {
        {"", "", "创建快捷方式失败: 无法确定桌面文件夹: no such folder"},
        {missing, "", "创建快捷方式失败: 桌面文件夹不存在: " + missing},
        {root.text("Tdx/new_tdx_v7.65/TdxW.exe"), "",
         "创建快捷方式失败: 桌面文件夹不存在: " + root.text("Tdx/new_tdx_v7.65/TdxW.exe")},
        {root.text("home/Desktop"), "exit status 1", "创建快捷方式失败: exit status 1"},
    };
    dpi = 192;
    for (const auto& c : cases) {
        desktop = c.desktop;
        shortcutError = c.shortcutError;
        written.clear();
        auto report = run();
        ASSERT_EQ(report.size(), 3u);
        EXPECT_EQ(report[1], c.line);
        EXPECT_EQ(report[2], "检测到高清屏，已优化程序缩放注册表。");
        EXPECT_FALSE(testing::fs::exists(testing::pathOf(missing)));  // never made on a guess
        EXPECT_EQ(written.size(), c.shortcutError.empty() ? 0u : 1u) << c.line;
    }
}

TEST_F(Setup, ANameWithoutDigitsOrV) {
    testing::makeTree(root / "Tdx/zszq", {{"TdxW.exe", "MZ"}});
    target = root.text("Tdx/zszq");
    run();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].description, "版本:zszq");
    EXPECT_EQ(written[0].icon, native(target + "/TdxW.exe"));
}

}  // namespace
}  // namespace borvant::backup
