// The post-restore set-up with the real Windows services under Wine: PowerShell is a fake
// put first on the PATH that records the script it was given and carries it out, the desktop
// is the prefix's shell folder moved into the test's folder (as OneDrive's folder backup
// moves it), and the display-scaling entry goes to the prefix's HKCU.
#include <gtest/gtest.h>
#include <windows.h>

#include "../../unit/backup/tree_fixture.h"
#include "backup/post_restore.h"
#include "base/utf16_win.h"
#include "support/shell_folders_win.h"
#include "tdx/display_scaling.h"

namespace borvant::backup {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing_support::MovedShellFolder;

// A Linux path as Wine shows it on drive Z:.
std::string windowsPathOf(std::string linuxPath) {
    for (char& c : linuxPath)
        if (c == '/') c = '\\';
    return "Z:" + linuxPath;
}

std::string environment(const char* name) {
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(widen(name).c_str(), buffer, 32768);
    return narrow(std::wstring(buffer, n));
}

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
    void set(const char* name, const std::string& value) {
        std::wstring wide = widen(name);
        wchar_t buffer[32768];
        DWORD n = GetEnvironmentVariableW(wide.c_str(), buffer, 32768);
        saved_.push_back({wide, n ? std::optional<std::wstring>(std::wstring(buffer, n)) : std::nullopt});
        SetEnvironmentVariableW(wide.c_str(), value.empty() ? nullptr : widen(value).c_str());
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

const wchar_t* const layersKey =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

std::optional<std::wstring> storedLayers(const std::string& exePath) {
    wchar_t data[256];
    DWORD size = sizeof data, type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, layersKey, widen(exePath).c_str(), RRF_RT_REG_SZ,
                     &type, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

void storeLayers(const std::string& exePath, const std::wstring& layers) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, layersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, widen(exePath).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(layers.c_str()), DWORD((layers.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void deleteLayers(const std::string& exePath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, layersKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, widen(exePath).c_str());
    RegCloseKey(key);
}

class ShortcutUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        testing::makeTree(root / "Tdx's copy", {{"TdxW.exe", "MZ"}, {"Borvant工具/Borvant.ico", "i"},
                                                {"Borvant工具/borvant_small.ico", "i"}});
        std::filesystem::create_directories(root / "home/Desktop");
        env.set("PATH", windowsPathOf(FAKE_POWERSHELL_DIR) + ";" + environment("PATH"));
        env.set("FAKE_POWERSHELL_RECORD", root.text("record.txt"));
        target = root.text("Tdx's copy");
    }

    std::vector<std::string> run(int dpi = 96) {
        SetupServices services = systemSetupServices();
        services.systemDPI = [dpi] { return dpi; };
        services.setDPIAwareRegistry = [](const std::string& exe, bool remove) {
            return tdx::setDPIAwareRegistry(exe, remove, tdx::systemDisplayScalingServices());
        };
        std::vector<std::string> report;
        runPostRestoreSetup(target, report, services);
        return report;
    }

    TempFolder root;
    Environment env;
    // The desktop is wherever the shell says, here inside the test's folder.
    MovedShellFolder desktop{L"Desktop", widen(root.text("home/Desktop"))};
    std::string target;
};

TEST_F(ShortcutUnderWine, PowerShellGetsEveryValueAsAQuotedLiteral) {
    EXPECT_EQ(run(), std::vector<std::string>{"已创建桌面快捷方式。"});
    std::string q = target;  // the target with its quote doubled, as the script must carry it
    q.replace(q.find('\''), 1, "''");
    std::string desktop = root.text("home") + "\\Desktop";
    EXPECT_EQ(readFile(root / "record.txt"),
              "-NoProfile\n<end>\n-Command\n<end>\n"
              "$shell = New-Object -ComObject 'WScript.Shell'\n"
              "$shortcut = $shell.CreateShortcut('" + desktop + "\\Tdx''s copy.lnk')\n"
              "$shortcut.TargetPath = '" + q + "\\TdxW.exe'\n"
              "$shortcut.WorkingDirectory = '" + q + "'\n"
              "$shortcut.Description = '版本:Tdx''s copy'\n"
              "$shortcut.IconLocation = '" + q + "\\Borvant工具\\Borvant.ico'\n"
              "$shortcut.Save()\n<end>\n");
    // Read back the way PowerShell reads the literals: the exact name and paths.
    EXPECT_EQ(readFile(root / "home/Desktop/Tdx's copy.lnk"),
              "Description=版本:Tdx's copy\n"
              "IconLocation=" + target + "\\Borvant工具\\Borvant.ico\n"
              "TargetPath=" + target + "\\TdxW.exe\n"
              "WorkingDirectory=" + target + "\n");

    // A second set-up leaves the shortcut as it is and starts no PowerShell.
    EXPECT_EQ(run(), std::vector<std::string>{"已创建桌面快捷方式。"});
    EXPECT_EQ(testing::treeOf(root / "home/Desktop").size(), 1u);
    EXPECT_EQ(readFile(root / "record.txt").find("<end>\n-NoProfile", 1), std::string::npos);
}

TEST_F(ShortcutUnderWine, PowerShellFailures) {
    env.set("FAKE_POWERSHELL_EXIT", "3");
    EXPECT_EQ(run(), std::vector<std::string>{"创建快捷方式失败: exit status 3"});

    TempFolder emptyFolder;
    env.set("PATH", emptyFolder.text());
    auto report = run();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].starts_with("创建快捷方式失败: ")) << report[0];
    EXPECT_NE(report[0].find("powershell"), std::string::npos) << report[0];
    EXPECT_TRUE(testing::treeOf(root / "home/Desktop").empty());
}

TEST_F(ShortcutUnderWine, AMissingDesktopIsReportedAndTheDisplayScalingEntryStillWritten) {
    MovedShellFolder elsewhere(L"Desktop", widen(root.text("OneDrive/桌面")));
    std::string exe = target + "\\TdxW.exe";
    deleteLayers(exe);
    auto report = run(192);
    deleteLayers(exe);
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], "创建快捷方式失败: 桌面文件夹不存在: " + root.text("OneDrive/桌面"));
    EXPECT_EQ(report[1], "检测到高清屏，已优化程序缩放注册表。");
    EXPECT_FALSE(std::filesystem::exists(root / "record.txt"));
    EXPECT_FALSE(std::filesystem::exists(root / "OneDrive"));
    EXPECT_TRUE(testing::treeOf(root / "home/Desktop").empty());
}

// The restored Tdx may already carry the user's own settings, e.g. 以管理员身份运行.
TEST_F(ShortcutUnderWine, TheDisplayStepKeepsTheUsersOwnLayers) {
    std::string exe = target + "\\TdxW.exe";
    storeLayers(exe, L"~ RUNASADMIN WIN7RTM");
    auto report = run(192);
    auto layers = storedLayers(exe);
    deleteLayers(exe);
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[1], "检测到高清屏，已优化程序缩放注册表。");
    EXPECT_EQ(layers, L"~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE");
}

// A whole restore in a fresh process whose screen reports LogPixels.
class RestoreAtLogPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        DWORD size = sizeof saved_;
        hadValue_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(&saved_), &size) == ERROR_SUCCESS;
    }
    void TearDown() override {
        if (hadValue_) setLogPixels(saved_);
        else RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    void setLogPixels(DWORD dpi) {
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }

    HKEY key_ = nullptr;
    DWORD saved_ = 0;
    bool hadValue_ = false;
};

DWORD runProbe(const std::vector<std::string>& arguments) {
    std::wstring command = L"\"" + widen(RESTORE_PROBE) + L"\"";
    for (const auto& a : arguments) command += L" \"" + widen(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return DWORD(-1);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

TEST_F(RestoreAtLogPixels, TheDisplayStepFollowsTheScreen) {
    TempFolder root;
    Environment env;
    env.set("PATH", windowsPathOf(FAKE_POWERSHELL_DIR) + ";" + environment("PATH"));
    MovedShellFolder desktop(L"Desktop", widen(root.text("home/Desktop")));
    std::filesystem::create_directories(root / "home/Desktop");
    testing::makeTree(root / "bk", {{"T0002/mark.dat", "m"}});
    for (DWORD dpi : {96u, 192u}) {
        std::string target = root.text("tdx" + std::to_string(dpi));
        testing::makeTree(testing::pathOf(target), {{"TdxW.exe", "MZ"}, {"T0002/", ""}});
        std::string exe = target + "\\TdxW.exe";
        deleteLayers(exe);
        setLogPixels(dpi);
        ASSERT_EQ(runProbe({root.text("report.txt"), root.text("bk"), target, "../T0002/mark.dat"}), 0u);
        std::string report = readFile(root / "report.txt");
        EXPECT_NE(report.find("恢复完成，共处理 1 项。\n已创建桌面快捷方式。"), std::string::npos) << report;
        bool scaled = report.ends_with("\n检测到高清屏，已优化程序缩放注册表。");
        EXPECT_EQ(scaled, dpi == 192) << report;
        EXPECT_EQ(storedLayers(exe), dpi == 192 ? std::optional<std::wstring>(L"~ GDIDPISCALING DPIUNAWARE")
                                                : std::nullopt);
        deleteLayers(exe);
        EXPECT_TRUE(std::filesystem::exists(root / ("home/Desktop/tdx" + std::to_string(dpi) + ".lnk")));
    }
}

}  // namespace
}  // namespace borvant::backup
