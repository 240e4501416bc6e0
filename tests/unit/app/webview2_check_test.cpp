// The runtime check's decisions, against a system made of plain data.
#include "app/webview2_check.h"

#include "base/path_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace borvant {
namespace {

using platform::RegistryRoot;

using platform::RegistryView;

const std::string stableId = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::string betaId = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::string client = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
const std::string programFiles86 = "C:\\Program Files (x86)";
const std::string localAppData = "C:\\Users\\li\\AppData\\Local";
const std::string stableApplication = "\\Microsoft\\EdgeWebView\\Application\\";

struct FakeSystem {
    // "HKLM32\\path", "HKLM\\path" (native view) or "HKCU\\path" → values
    std::map<std::string, std::map<std::string, std::string>> keys;
    std::map<std::string, std::string> environment{{"ProgramFiles(x86)", programFiles86},
                                                   {"ProgramFiles", "C:\\Program Files"},
                                                   {"LOCALAPPDATA", localAppData}};
    std::set<std::string> files, folders;
    std::optional<std::string> exe = "C:\\Tdx\\Borvant工具\\Borvant.exe";
    bool installerStarts = true;
    // The installer registers the runtime and makes its folder after this many sleeps, and
    // writes the client library two sleeps later.
    int installAfterPolls = -1;
    int sleeps = 0;
    std::vector<std::string> messages;
    std::vector<std::string> started;
    std::optional<int> exitStatus;
    std::optional<platform::WindowsVersion> windows = platform::WindowsVersion{10, 0, 19045};

    std::string installedFolder() const { return localAppData + stableApplication + "130.0.2849.80"; }

    platform::WebViewRuntimeServices system() {
        platform::WebViewRuntimeServices s;
        s.readRegistryTexts = [this](RegistryRoot root, RegistryView view, const std::string& key,
                                     const std::vector<std::string>& names)
            -> std::optional<std::vector<std::string>> {
            std::string full = (root == RegistryRoot::CurrentUser ? "HKCU\\"
                                : view == RegistryView::Wow32  ? "HKLM32\\"
                                                                : "HKLM\\") + key;
            if (installAfterPolls >= 0 && sleeps >= installAfterPolls &&
                full == "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + stableId) {
                std::vector<std::string> texts;
                for (const auto& name : names) texts.push_back(name == "pv" ? "130.0.2849.80" : "");
                return texts;
            }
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
        s.isFile = [this](const std::string& path) {
            if (installAfterPolls >= 0 && sleeps >= installAfterPolls + 2 && path == installedFolder() + client)
                return true;
            return files.count(path) != 0;
        };
        s.subfolderNames = [this](const std::string& folder) {
            std::set<std::string> names;
            std::set<std::string> all = folders;
            all.insert(files.begin(), files.end());
            if (installAfterPolls >= 0 && sleeps >= installAfterPolls) all.insert(installedFolder());
            for (const auto& path : all) {
                if (path.rfind(folder + "\\", 0) != 0) continue;
                std::string rest = path.substr(folder.size() + 1);
                auto end = rest.find('\\');
                if (end != std::string::npos) names.insert(rest.substr(0, end));
                else if (folders.count(path) || path == installedFolder()) names.insert(rest);
            }
            return std::vector<std::string>(names.begin(), names.end());
        };
        s.executablePath = [this] { return exe; };
        s.startElevated = [this](const std::string& program, const std::string& params,
                                 const std::string& folder) {
            started.push_back(program + "|" + params + "|" + folder);
            return installerStarts;
        };
        s.windowsVersion = [this] { return windows; };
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

const std::string legacyKey = "Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}";

TEST(WebView2Runtime, FoundWhereMicrosoftsLoaderLooks) {
    struct Case {
        const char* what;
        std::function<void(FakeSystem&)> arrange;
        std::string library;  // empty: no runtime
        bool fixedVersion = false;
    };
    const std::string perUser = localAppData + stableApplication + "131.0.2903.70";
    const std::string perMachine = programFiles86 + stableApplication + "131.0.2903.70";
    const std::string beta = programFiles86 + "\\Microsoft\\Edge Beta\\Application\\132.0.2957.11";
    const Case cases[] = {
        {"nothing", [](FakeSystem&) {}, ""},
        {"per-user install: HKCU Clients pv, folder under LOCALAPPDATA",
         [&](FakeSystem& f) {
             f.keys["HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + stableId]["pv"] = "131.0.2903.70";
             f.files.insert(perUser + client);
         }, perUser + client},
        {"per-machine install: ClientState EBWebView in the 32-bit view",
         [&](FakeSystem& f) {
             f.keys["HKLM32\\Software\\Microsoft\\EdgeUpdate\\ClientState\\" + stableId]["EBWebView"] = perMachine;
             f.files.insert(perMachine + client);
         }, perMachine + client},
        {"per-machine pv in the 64-bit view with its location",
         [&](FakeSystem& f) {
             f.keys["HKLM\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + stableId] = {
                 {"pv", "131.0.2903.70"}, {"location", "D:\\Runtime"}};
             f.files.insert("D:\\Runtime\\131.0.2903.70" + client);
         }, "D:\\Runtime\\131.0.2903.70" + client},
        {"HKCU's EBWebView before HKLM's",
         [&](FakeSystem& f) {
             f.keys["HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\" + stableId]["EBWebView"] = perUser;
             f.keys["HKLM32\\Software\\Microsoft\\EdgeUpdate\\ClientState\\" + stableId]["EBWebView"] = perMachine;
             f.files.insert(perUser + client);
             f.files.insert(perMachine + client);
         }, perUser + client},
        {"an EBWebView folder without the client falls through to pv",
         [&](FakeSystem& f) {
             f.keys["HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\" + stableId]["EBWebView"] = "C:\\gone";
             f.keys["HKLM32\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + stableId]["pv"] = "131.0.2903.70";
             f.files.insert(perMachine + client);
         }, perMachine + client},
        {"the stable runtime before Edge Beta",
         [&](FakeSystem& f) {
             f.keys["HKLM32\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + betaId]["pv"] = "132.0.2957.11";
             f.files.insert(beta + client);
             f.keys["HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + stableId]["pv"] = "131.0.2903.70";
             f.files.insert(perUser + client);
         }, perUser + client},
        {"Edge Beta alone",
         [&](FakeSystem& f) {
             f.keys["HKLM32\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + betaId]["pv"] = "132.0.2957.11";
             f.files.insert(beta + client);
         }, beta + client},
        {"an older key's version in the Application folder",
         [&](FakeSystem& f) {
             f.keys["HKLM\\SOFTWARE\\WOW6432Node\\" + legacyKey] = {{"pv", ""}, {"DisplayVersion", "131.0.2903.70"}};
             f.files.insert(perMachine + client);
         }, perMachine + client},
        {"an older key's version without the client",
         [&](FakeSystem& f) { f.keys["HKCU\\Software\\" + legacyKey]["pv"] = "131.0.2903.70"; }, ""},
        {"an empty Application folder left by an uninstall",
         [&](FakeSystem& f) { f.folders.insert(programFiles86 + "\\Microsoft\\EdgeWebView\\Application"); }, ""},
        {"unregistered: the newest version folder that holds the client",
         [&](FakeSystem& f) {
             for (const char* v : {"120.0.2210.91", "125.0.2535.51", "131.0.2903.70"})
                 f.folders.insert(programFiles86 + stableApplication + v);
             f.files.insert(programFiles86 + stableApplication + "120.0.2210.91" + client);
             f.files.insert(programFiles86 + stableApplication + "125.0.2535.51" + client);
         }, programFiles86 + stableApplication + "125.0.2535.51" + client},
        {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names a fixed-version runtime",
         [&](FakeSystem& f) {
             f.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "D:\\Fixed\\131.0.2903.70";
             f.files.insert("D:\\Fixed\\131.0.2903.70" + client);
             f.keys["HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + stableId]["pv"] = "131.0.2903.70";
             f.files.insert(perUser + client);
         }, "D:\\Fixed\\131.0.2903.70" + client, true},
        {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER is the only place once set",
         [&](FakeSystem& f) {
             f.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "D:\\Fixed\\empty";
             f.keys["HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + stableId]["pv"] = "131.0.2903.70";
             f.files.insert(perUser + client);
         }, ""},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        c.arrange(fake);
        auto system = fake.system();
        auto found = platform::findWebViewRuntime(system);
        EXPECT_EQ(isWebView2Installed(system), !c.library.empty()) << c.what;
        if (c.library.empty()) {
            ASSERT_FALSE(found) << c.what;
            EXPECT_NE(found.error().find("WebView2 runtime not found"), std::string::npos) << c.what;
            continue;
        }
        ASSERT_TRUE(found) << c.what << ": " << found.error();
        EXPECT_EQ(found.value().library, c.library) << c.what;
        EXPECT_EQ(found.value().fixedVersion, c.fixedVersion) << c.what;
        EXPECT_EQ(found.value().version, baseName(c.library.substr(0, c.library.size() - client.size()),
                                                            PathStyle::Windows)) << c.what;
    }
}

TEST(WebView2Runtime, NotFoundNamesWhereItLooked) {
    FakeSystem fake;
    fake.keys["HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\" + stableId]["EBWebView"] = "C:\\gone\\1.2.3.4";
    auto found = platform::findWebViewRuntime(fake.system());
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().find("C:\\gone\\1.2.3.4"), std::string::npos) << found.error();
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
    fake.files.insert("C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe");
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
    fake.files.insert("C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe");
    fake.installAfterPolls = 58;  // the library itself is seen on the last of the sixty tests
    checkAndInstallWebView2(fake.system());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_FALSE(fake.exitStatus);
    EXPECT_EQ(fake.sleeps, 60);
}

TEST(WebView2Check, WaitsForTheClientLibraryNotOnlyTheRegistryAndFolder) {
    FakeSystem fake;
    fake.files.insert("C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe");
    fake.installAfterPolls = 3;
    checkAndInstallWebView2(fake.system());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(fake.sleeps, 5);
}

TEST(WebView2Check, TimeoutAfterSixtyPolls) {
    FakeSystem fake;
    fake.files.insert("C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe");
    checkAndInstallWebView2(fake.system());
    EXPECT_EQ(fake.sleeps, 60);
    EXPECT_EQ(fake.messages, std::vector<std::string>{"WebView2 安装超时，请手动安装后重试。"});
    EXPECT_EQ(fake.exitStatus, 0);
}

// Before Windows 10 the runtime's installer cannot work: the user is told what the program
// needs, and nothing is started or waited for. An installed runtime is used on any version,
// and a system that does not say its version is checked as before.
TEST(WebView2Check, BeforeWindows10TheProgramSaysItNeedsWindows10) {
    struct Case {
        const char* what;
        std::optional<platform::WindowsVersion> windows;
        bool runtimeInstalled;
        std::vector<std::string> messages;
        std::optional<int> exitStatus;
        bool installerStarted;
    };
    const std::string needs10 = "Borvant 需要 Windows 10 或更高版本。";
    const Case cases[] = {
        {"Windows 7", platform::WindowsVersion{6, 1, 7601}, false, {needs10}, 0, false},
        {"Windows 8", platform::WindowsVersion{6, 2, 9200}, false, {needs10}, 0, false},
        {"Windows 8.1", platform::WindowsVersion{6, 3, 9600}, false, {needs10}, 0, false},
        {"Windows 10", platform::WindowsVersion{10, 0, 19045}, false, {}, std::nullopt, true},
        {"Windows 11", platform::WindowsVersion{10, 0, 22631}, false, {}, std::nullopt, true},
        {"Windows 7 with a runtime already installed", platform::WindowsVersion{6, 1, 7601}, true, {}, std::nullopt,
         false},
        {"a version nobody reports", std::nullopt, false, {}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        FakeSystem fake;
        fake.windows = c.windows;
        fake.files.insert("C:\\Tdx\\Borvant工具\\MicrosoftEdgeWebview2Setup.exe");
        if (c.runtimeInstalled) {
            fake.keys["HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + stableId]["pv"] = "109.0.1518.78";
            fake.files.insert(localAppData + stableApplication + "109.0.1518.78" + client);
        }
        fake.installAfterPolls = 0;  // an installer that is started works at once
        checkAndInstallWebView2(fake.system());
        EXPECT_EQ(fake.messages, c.messages) << c.what;
        EXPECT_EQ(fake.exitStatus, c.exitStatus) << c.what;
        EXPECT_EQ(!fake.started.empty(), c.installerStarted) << c.what;
    }
}

}  // namespace
}  // namespace borvant
