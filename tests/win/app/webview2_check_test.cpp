// The runtime check against Wine's real registry, folders and ShellExecuteW.
#include "app/webview2_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "platform/environment.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;

const wchar_t* const runtimeKeys[][2] = {
    {L"HKLM", L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {L"HKLM", L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {L"HKCU", L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {L"HKLM", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"},
    {L"HKLM", L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"},
};

HKEY rootOf(const wchar_t* name) {
    return std::wstring(name) == L"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void setValue(int keyIndex, const wchar_t* name, const wchar_t* value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(rootOf(runtimeKeys[keyIndex][0]), runtimeKeys[keyIndex][1], 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Every test starts from a system without the runtime.
class WebView2CheckOnWine : public testing::Test {
protected:
    void SetUp() override {
        clean();
        folder = fs::temp_directory_path() / "borvant-webview2-check";
        fs::remove_all(folder);
        fs::create_directories(folder);
        system = *platform::webViewRuntimeSystem();
        system.showMessage = [this](const std::string& title, const std::string& text) {
            messages.push_back(title + "|" + text);
        };
        system.exitProcess = [this](int status) { exitStatus = status; };
        system.environmentValue = [this](const std::string& name) -> std::optional<std::string> {
            if (name == "ProgramFiles(x86)" || name == "ProgramFiles") return (folder / "pf").string();
            return platform::environmentValue(name);
        };
    }
    void TearDown() override {
        clean();
        fs::remove_all(folder);
    }
    static void clean() {
        for (const auto& key : runtimeKeys)
            RegDeleteKeyExW(rootOf(key[0]), key[1], KEY_WOW64_64KEY, 0);
    }

    fs::path folder;
    platform::WebViewRuntimeSystem system;
    std::vector<std::string> messages;
    std::optional<int> exitStatus;
};

TEST_F(WebView2CheckOnWine, NothingPresentWarnsOnceAndStartUpGoesOn) {
    system.executablePath = [this] { return (folder / "Borvant.exe").string(); };
    EXPECT_FALSE(isWebView2Installed(system));
    checkAndInstallWebView2(system);
    EXPECT_EQ(messages, std::vector<std::string>{"环境检测|检测到系统未安装 WebView2 运行时，程序可能无法正常启动。"});
    EXPECT_FALSE(exitStatus);
}

TEST_F(WebView2CheckOnWine, RegistryPlacesCount) {
    setValue(0, L"DisplayVersion", L"124.0.2478.51");
    EXPECT_TRUE(isWebView2Installed(system)) << "DisplayVersion without pv";
    clean();
    setValue(1, L"pv", L"");
    setValue(1, L"DisplayVersion", L"124.0.2478.51");
    EXPECT_TRUE(isWebView2Installed(system)) << "DisplayVersion under an empty pv";
    clean();
    setValue(3, L"version", L"124.0.2478.51");
    EXPECT_TRUE(isWebView2Installed(system)) << "version alone";
    clean();
    setValue(2, L"pv", L"124.0.2478.51");
    EXPECT_TRUE(isWebView2Installed(system)) << "current user only";
    clean();
    setValue(4, L"pv", L"");
    EXPECT_FALSE(isWebView2Installed(system)) << "empty values only";
}

TEST_F(WebView2CheckOnWine, ApplicationFolderCounts) {
    fs::create_directories(folder / "pf" / "Microsoft" / "EdgeWebView" / "Application");
    EXPECT_TRUE(isWebView2Installed(system));
}

TEST_F(WebView2CheckOnWine, InstallerBesideTheProgramRegistersTheRuntime) {
    fs::copy_file(FAKE_INSTALLER, folder / "MicrosoftEdgeWebview2Setup.exe");
    system.executablePath = [this] { return (folder / "Borvant.exe").string(); };
    auto start = std::chrono::steady_clock::now();
    checkAndInstallWebView2(system);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(exitStatus);
    EXPECT_TRUE(isWebView2Installed(system));
    EXPECT_LT(waited, std::chrono::seconds(30));
    std::FILE* f = _wfopen((folder / "installer-args.txt").wstring().c_str(), L"rb");
    ASSERT_TRUE(f);
    wchar_t line[512] = {};
    std::fread(line, sizeof(wchar_t), 511, f);
    std::fclose(f);
    EXPECT_NE(std::wstring(line).find(L"/silent /install"), std::wstring::npos);
}

}  // namespace
}  // namespace borvant
