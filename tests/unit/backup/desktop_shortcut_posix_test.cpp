// The post-restore set-up with the real Linux services: a .desktop launcher on the desktop
// of HOME, for a target whose name holds a single quote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backup/post_restore.h"
#include "platform/environment.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::TempFolder;

class HomeFolder {
public:
    explicit HomeFolder(const std::string& home) : old_(platform::environmentValue("HOME")) {
        platform::setEnvironment("HOME", home);
    }
    ~HomeFolder() { platform::setEnvironment("HOME", old_.value_or("")); }

private:
    std::optional<std::string> old_;
};

TEST(DesktopShortcutLinux, ALauncherForTheRestoredTdx) {
    TempFolder root;
    testing::makeTree(root / "Tdx's copy", {{"TdxW.exe", "MZ fake"}, {"Borvant工具/Borvant.ico", "i"}});
    std::filesystem::create_directories(root / "home/Desktop");
    HomeFolder home(root.text("home"));
    auto services = systemSetupServices([] { return 96; }, [](const std::string&, bool) -> Result<void> {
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

TEST(DesktopShortcutLinux, NoDesktopFolderIsAReportedFailure) {
    TempFolder root;
    testing::makeTree(root / "tdx", {{"TdxW.exe", "MZ"}});
    HomeFolder home(root.text("home-without-desktop"));
    auto services = systemSetupServices([] { return 96; }, nullptr);
    std::vector<std::string> report;
    runPostRestoreSetup(root.text("tdx"), report, services);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].starts_with("创建快捷方式失败: ")) << report[0];
}

}  // namespace
}  // namespace borvant::backup
