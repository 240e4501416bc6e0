// The post-restore set-up with the real Linux services: a .desktop launcher on the desktop
// of HOME, for a target whose name holds a single quote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backup/post_restore.h"
#include "base/environment.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::TempFolder;

// The system's desktop services, with the case's screen DPI and display-scaling entry.
SetupServices desktopServices(std::function<int()> systemDPI,
                              std::function<Result<void>(const std::string&, bool)> setDPIAwareRegistry) {
    SetupServices services = systemSetupServices();
    services.systemDPI = std::move(systemDPI);
    services.setDPIAwareRegistry = std::move(setDPIAwareRegistry);
    return services;
}

// HOME and a private XDG config folder, so that no user-dirs.dirs of the machine counts.
class HomeFolder {
public:
    explicit HomeFolder(const std::string& home, const std::string& config)
        : oldHome_(environmentValue("HOME")),
          oldConfig_(environmentValue("XDG_CONFIG_HOME")) {
        setEnvironment("HOME", home);
        setEnvironment("XDG_CONFIG_HOME", config);
    }
    ~HomeFolder() {
        setEnvironment("HOME", oldHome_.value_or(""));
        if (oldConfig_) setEnvironment("XDG_CONFIG_HOME", *oldConfig_);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

private:
    std::optional<std::string> oldHome_, oldConfig_;
};

TEST(DesktopShortcutLinux, ALauncherForTheRestoredTdx) {
    TempFolder root;
    testing::makeTree(root / "Tdx's copy", {{"TdxW.exe", "MZ fake"}, {"Borvant工具/Borvant.ico", "i"}});
    std::filesystem::create_directories(root / "home/Desktop");
    HomeFolder home(root.text("home"), root.text("config"));
    auto services = desktopServices([] { return 96; }, [](const std::string&, bool) -> Result<void> {
        return fail("must not be called at 96 DPI");
    });
    std::string target = root.text("Tdx's copy");
    std::vector<std::string> report;
    runPostRestoreSetup(target, report, services);
    EXPECT_EQ(report, std::vector<std::string>{"已创建桌面快捷方式。"});

    auto file = root / "home/Desktop/Tdx's copy.desktop";
    EXPECT_EQ(testing::readFile(file),
              "[Desktop Entry]\nType=Application\nName=Tdx's copy\nComment=版本:Tdx's copy\n"
              "Exec=wine \"" + target + "/TdxW.exe\"\nPath=" + target + "\nIcon=" + target +
                  "/Borvant工具/Borvant.ico\nTerminal=false\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);  // desktops start only executable launchers
    EXPECT_EQ(testing::treeOf(root / "home/Desktop").size(), 1u);

    // A second set-up leaves the launcher as the user may have changed it.
    testing::writeFile(file, "changed by the user");
    report.clear();
    runPostRestoreSetup(target, report, services);
    EXPECT_EQ(report, std::vector<std::string>{"已创建桌面快捷方式。"});
    EXPECT_EQ(testing::readFile(file), "changed by the user");
}

// The desktop that user-dirs.dirs names, "~/桌面" on a Chinese desktop, not ~/Desktop.
TEST(DesktopShortcutLinux, TheXdgDesktopFolder) {
    TempFolder root;
    testing::makeTree(root / "tdx", {{"TdxW.exe", "MZ"}});
    testing::makeTree(root / "home", {{"Desktop/", ""}, {"桌面/", ""}});
    testing::writeFile(root / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    HomeFolder home(root.text("home"), root.text("config"));
    std::vector<std::string> report;
    runPostRestoreSetup(root.text("tdx"), report, desktopServices([] { return 96; }, nullptr));
    EXPECT_EQ(report, std::vector<std::string>{"已创建桌面快捷方式。"});
    EXPECT_TRUE(testing::fs::exists(root / "home/桌面/tdx.desktop"));
    EXPECT_TRUE(testing::treeOf(root / "home/Desktop").empty());
}

TEST(DesktopShortcutLinux, NoDesktopFolderIsAReportedFailure) {
    TempFolder root;
    testing::makeTree(root.path(), {{"tdx/TdxW.exe", "MZ"}, {"home/Desktop/", ""}});
    const struct {
        const char* userDirs;  // nullptr: no user-dirs.dirs
        const char* home;
        std::string line;
    } cases[] = {
        {nullptr, "home-without-desktop",
         "创建快捷方式失败: 桌面文件夹不存在: " + root.text("home-without-desktop/Desktop")},
        // ~/Desktop exists, but the desktop is the missing ~/桌面: nothing is put in ~/Desktop.
        {"XDG_DESKTOP_DIR=\"$HOME/桌面\"\n", "home",
         "创建快捷方式失败: 桌面文件夹不存在: " + root.text("home/桌面")},
        {nullptr, "", "创建快捷方式失败: 无法确定桌面文件夹（环境变量 HOME 为空）"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(root / "config");
        if (c.userDirs) testing::writeFile(root / "config/user-dirs.dirs", c.userDirs);
        HomeFolder home(*c.home ? root.text(c.home) : "", root.text("config"));
        std::vector<std::string> report;
        runPostRestoreSetup(root.text("tdx"), report, desktopServices([] { return 96; }, nullptr));
        EXPECT_EQ(report, std::vector<std::string>{c.line});
        EXPECT_TRUE(testing::treeOf(root / "home/Desktop").empty());
        EXPECT_FALSE(testing::fs::exists(root / "home/桌面"));
    }
}

}  // namespace
}  // namespace borvant::backup
