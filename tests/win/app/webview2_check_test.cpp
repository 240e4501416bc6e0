// The runtime check against Wine's real registry, folders and ShellExecuteW.
#include "app/webview2_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/environment.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;

// The older keys some installers write; each counts only when its version folder holds the client.
const wchar_t* const runtimeKeys[][2] = {
    {L"HKLM", L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {L"HKLM", L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {L"HKCU", L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {L"HKLM", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"},
    {L"HKLM", L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"},
    {L"HKCU", L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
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
        system = *platform::systemWebViewRuntimeServices();
        system.showMessage = [this](const std::string& title, const std::string& text) {
            messages.push_back(title + "|" + text);
        };
        system.exitProcess = [this](int status) { exitStatus = status; };
        // The installer is a program of its own: it reads LOCALAPPDATA from the environment.
        SetEnvironmentVariableW(L"LOCALAPPDATA", (folder / "local").wstring().c_str());
        system.environmentValue = [this](const std::string& name) -> std::optional<std::string> {
            if (name == "ProgramFiles(x86)" || name == "ProgramFiles") return (folder / "pf").string();
            return environmentValue(name);
        };
    }
    void TearDown() override {
        clean();
        fs::remove_all(folder);
        SetEnvironmentVariableW(L"LOCALAPPDATA", savedLocalAppData.c_str());
    }
    static void clean() {
        for (const auto& key : runtimeKeys)
            RegDeleteKeyExW(rootOf(key[0]), key[1], KEY_WOW64_64KEY, 0);
    }

    // <pf>\Microsoft\EdgeWebView\Application\<version>, with the client library when asked.
    fs::path addVersion(const std::string& version, bool withClient) {
        fs::path versionFolder = folder / "pf" / "Microsoft" / "EdgeWebView" / "Application" / version;
        fs::create_directories(versionFolder / "EBWebView" / "x64");
        if (withClient) std::ofstream(versionFolder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "MZ";
        return versionFolder;
    }

    std::wstring savedLocalAppData = [] {
        wchar_t value[MAX_PATH] = {};
        GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH);
        return std::wstring(value);
    }();
    fs::path folder;
    platform::WebViewRuntimeServices system;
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

TEST_F(WebView2CheckOnWine, ARegisteredVersionCountsOnlyWithItsClientLibrary) {
    const std::pair<int, const wchar_t*> registrations[] = {
        {0, L"DisplayVersion"}, {1, L"pv"}, {2, L"version"}, {3, L"DisplayVersion"}, {4, L"pv"}, {5, L"pv"}};
    for (auto [keyIndex, valueName] : registrations) {
        clean();
        fs::remove_all(folder / "pf");
        setValue(keyIndex, valueName, L"124.0.2478.51");
        addVersion("124.0.2478.51", false);
        EXPECT_FALSE(isWebView2Installed(system)) << "key " << keyIndex << " without the client";
        addVersion("124.0.2478.51", true);
        EXPECT_TRUE(isWebView2Installed(system)) << "key " << keyIndex << " with the client";
    }
}

TEST_F(WebView2CheckOnWine, AnEmptyApplicationFolderLeftByAnUninstallIsNoRuntime) {
    fs::create_directories(folder / "pf" / "Microsoft" / "EdgeWebView" / "Application" / "SetupMetrics");
    EXPECT_FALSE(isWebView2Installed(system));
}

// The installer registers the runtime and makes its folder first and writes the client a
// moment later; start-up goes on only once the client is there.
TEST_F(WebView2CheckOnWine, InstallerBesideTheProgramInstallsTheRuntimeForTheUser) {
    fs::copy_file(FAKE_INSTALLER, folder / "MicrosoftEdgeWebview2Setup.exe");
    system.executablePath = [this] { return (folder / "Borvant.exe").string(); };
    auto start = std::chrono::steady_clock::now();
    checkAndInstallWebView2(system);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(exitStatus);
    EXPECT_TRUE(isWebView2Installed(system));
    EXPECT_TRUE(fs::is_regular_file(folder / "local" / "Microsoft" / "EdgeWebView" / "Application" / "124.0.2478.51" /
                                    "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"));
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
