// The runtime check's decisions, against a system made of plain data.
#include "app/webview2_check.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace borvant {
namespace {

using platform::RegistryRoot;

struct FakeSystem {
    std::map<std::string, std::map<std::string, std::string>> keys;  // "HKLM\\path" → values
    std::map<std::string, std::string> environment;
    std::set<std::string> paths;
    std::optional<std::string> exe = "C:\\Tdx\\Borvant工具\\Borvant.exe";
    bool installerStarts = true;
    int installAfterPolls = -1;  // the runtime appears after this many sleeps
    int sleeps = 0;
    std::vector<std::string> messages;
    std::vector<std::string> started;
    std::optional<int> exitStatus;

    platform::WebViewRuntimeSystem system() {
        platform::WebViewRuntimeSystem s;
        s.readRegistryTexts = [this](RegistryRoot root, const std::string& key,
                                     const std::vector<std::string>& names)
            -> std::optional<std::vector<std::string>> {
            std::string full = (root == RegistryRoot::LocalMachine ? "HKLM\\" : "HKCU\\") + key;
            if (installAfterPolls >= 0 && sleeps >= installAfterPolls &&
                full.find("HKCU\\") == 0 && full.find("EdgeUpdate") != std::string::npos)
                return std::vector<std::string>{"124.0", "", ""};
            auto it = keys.find(full);
            if (it == keys.end()) return std::nullopt;
            std::vector<std::string> texts;
            for (const auto& name : names) texts.push_back(it->second.count(name) ? it->second.at(name) : "");
            return texts;
        };
        s.environmentValue = [this](const std::string& name) -> std::optional<std::string> {
            auto it = environment.find(name);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        s.exists = [this](const std::string& path) { return paths.count(path) != 0; };
        s.executablePath = [this] { return exe; };
        s.startElevated = [this](const std::string& program, const std::string& params,
                                 const std::string& folder) {
            started.push_back(program + "|" + params + "|" + folder);
            return installerStarts;
        };
        s.sleep = [this](int ms) {
            EXPECT_EQ(ms, 2000);
            ++sleeps;
        };
        s.exitProcess = [this](int status) { exitStatus = status; };
        s.showMessage = [this](const std::string& title, const std::string& text) {
            EXPECT_EQ(title, "环境检测");
            messages.push_back(text);
        };
        return s;
    }
};

const std::string clientKey =
    "Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}";

TEST(WebView2Check, EachPlaceCountsAsInstalled) {
    struct Case {
        const char* what;
        std::function<void(FakeSystem&)> arrange;
        bool installed;
    };
    const Case cases[] = {
        {"nothing", [](FakeSystem&) {}, false},
        {"HKLM WOW6432Node client pv",
         [](FakeSystem& f) { f.keys["HKLM\\SOFTWARE\\WOW6432Node\\" + clientKey]["pv"] = "124.0"; }, true},
        {"HKLM client, pv empty but DisplayVersion",
         [](FakeSystem& f) {
             f.keys["HKLM\\SOFTWARE\\" + clientKey] = {{"pv", ""}, {"DisplayVersion", "1"}};
         }, true},
        {"HKCU client version only",
         [](FakeSystem& f) { f.keys["HKCU\\Software\\" + clientKey]["version"] = "x"; }, true},
        {"uninstall key with only empty values",
         [](FakeSystem& f) {
             f.keys["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"]
                 ["pv"] = "";
         }, false},
        {"32-bit uninstall key",
         [](FakeSystem& f) {
             f.keys["HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"]
                 ["DisplayVersion"] = "124";
         }, true},
        {"Application folder under ProgramFiles(x86)",
         [](FakeSystem& f) {
             f.environment["ProgramFiles(x86)"] = "C:\\Program Files (x86)";
             f.paths.insert("C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application");
         }, true},
        {"Application folder under ProgramFiles",
         [](FakeSystem& f) {
             f.environment["ProgramFiles"] = "C:\\Program Files\\";
             f.paths.insert("C:\\Program Files\\Microsoft\\EdgeWebView\\Application");
         }, true},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        c.arrange(fake);
        EXPECT_EQ(isWebView2Installed(fake.system()), c.installed) << c.what;
    }
}

TEST(WebView2Check, MissingWithoutInstallerWarnsAndGoesOn) {
    FakeSystem fake;
    checkAndInstallWebView2(fake.system());
    EXPECT_EQ(fake.messages, std::vector<std::string>{"检测到系统未安装 WebView2 运行时，程序可能无法正常启动。"});
    EXPECT_TRUE(fake.started.empty());
    EXPECT_FALSE(fake.exitStatus);
}

TEST(WebView2Check, NoExecutablePathGoesOnSilently) {
    FakeSystem fake;
    fake.exe.reset();
    checkAndInstallWebView2(fake.system());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_FALSE(fake.exitStatus);
}

TEST(WebView2Check, InstallerRefusedEndsWithZero) {
    FakeSystem fake;
    fake.paths.insert("C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe");
    fake.installerStarts = false;
    checkAndInstallWebView2(fake.system());
    EXPECT_EQ(fake.started, std::vector<std::string>{
        "C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe|/silent /install|C:\\Tdx\\Borvant工具"});
    EXPECT_EQ(fake.messages, std::vector<std::string>{"请手动安装目录下的 MicrosoftEdgeWebview2Setup.exe 以运行程序。"});
    EXPECT_EQ(fake.exitStatus, 0);
    EXPECT_EQ(fake.sleeps, 0);
}

TEST(WebView2Check, InstallWithinTheWaitGoesOnWithoutMessage) {
    FakeSystem fake;
    fake.paths.insert("C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe");
    fake.installAfterPolls = 60;  // seen on the last of the sixty tests
    checkAndInstallWebView2(fake.system());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_FALSE(fake.exitStatus);
    EXPECT_EQ(fake.sleeps, 60);
}

TEST(WebView2Check, TimeoutAfterSixtyPolls) {
    FakeSystem fake;
    fake.paths.insert("C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe");
    checkAndInstallWebView2(fake.system());
    EXPECT_EQ(fake.sleeps, 60);
    EXPECT_EQ(fake.messages, std::vector<std::string>{"WebView2 安装超时，请手动安装后重试。"});
    EXPECT_EQ(fake.exitStatus, 0);
}

}  // namespace
}  // namespace borvant
