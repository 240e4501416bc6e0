// Borvant.exe's first minute with a WebView2 runtime: the stand-in runtime client is installed
// where a real install puts it (per machine or per user), and it records what the program did
// with the view while it plays the page. Then the ways the view can fail to start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <nlohmann/json.hpp>

#include "base/utf16_win.h"
#include "desktop_driver.h"
#include "platform/process/elevation.h"
#include "product/product.h"
#include "support/temp_folder.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;
using namespace testing_desktop;

const wchar_t* const clients = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const wchar_t* const clientState =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const char* const version = "131.0.2903.70";

void setRegistryText(HKEY root, REGSAM view, const wchar_t* path, const wchar_t* name, const std::wstring& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void removeRuntimeKeys() {
    for (const wchar_t* path : {clients, clientState}) {
        RegDeleteKeyExW(HKEY_CURRENT_USER, path, KEY_WOW64_64KEY, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0);
    }
}

std::string utf8(const fs::path& path) { return narrow(path.wstring()); }

// A Tdx folder with the tool in it, a per-user folder and the stand-in's record, all in a
// temporary tree; Borvant.exe inherits this process's environment.
class BorvantView : public testing::Test {
protected:
    void SetUp() override {
        removeRuntimeKeys();
        tool = root / "Tdx" / L"Borvant工具";
        fs::create_directories(tool);
        fs::copy_file(BORVANT_EXE, tool / "Borvant.exe");
        standIn.emplace(root);
    }
    void TearDown() override {
        removeRuntimeKeys();
        standIn.reset();
    }

    fs::path record() const { return root / "record.txt"; }
    fs::path logFile() const { return root / "local" / "borvant" / "logs" / "borvant.log"; }

    // <base>\Microsoft\EdgeWebView\Application\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
    fs::path installClient(const fs::path& base) {
        fs::path versionFolder = base / "Microsoft" / "EdgeWebView" / "Application" / version;
        fs::create_directories(versionFolder / "EBWebView" / "x64");
        fs::copy_file(STANDIN_DLL, versionFolder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
        return versionFolder;
    }
    // As an administrator's install: the folder named in HKLM's 32-bit view.
    fs::path installPerMachine() {
        fs::path versionFolder = installClient(root / "Program Files (x86)");
        setRegistryText(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, clientState, L"EBWebView", versionFolder.wstring());
        return versionFolder;
    }
    // As a user's own install: the version in HKCU, the folder under %LOCALAPPDATA%.
    void installPerUser() {
        installClient(root / "local");
        setRegistryText(HKEY_CURRENT_USER, KEY_WOW64_64KEY, clients, L"pv", widen(version));
    }

    std::vector<std::string> lines() const { return readLines(record()); }
    bool recorded(const std::string& prefix) const { return hasLineStarting(record(), prefix); }
    std::size_t indexOf(const std::string& prefix) const {
        auto all = lines();
        auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return it == all.end() ? std::string::npos : std::size_t(it - all.begin());
    }
    // What the program posted to the page, as JSON.
    std::vector<nlohmann::json> toPage() const {
        std::vector<nlohmann::json> messages;
        for (const auto& line : lines())
            if (line.rfind("to-page ", 0) == 0) messages.push_back(nlohmann::json::parse(line.substr(8)));
        return messages;
    }
    bool answered(int id) const {
        auto all = toPage();
        return std::any_of(all.begin(), all.end(), [&](const nlohmann::json& m) { return m.value("id", -1) == id; });
    }
    void command(const std::string& line) {
        std::ofstream(root / "commands.txt", std::ios::app | std::ios::binary) << line << "\n";
    }
    std::string dump() const { return testing::PrintToString(lines()); }

    testing_support::TempFolder temp;
    fs::path root = temp.path(), tool;
    std::optional<StandInEnvironment> standIn;
};

std::string boundsLine(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return "bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom);
}

TEST_F(BorvantView, PerMachineRuntimeShowsThePageAnswersItAndEndsCleanly) {
    fs::path versionFolder = installPerMachine();
    Program borvant(utf8(tool / "Borvant.exe"), {}, tool, root / "stderr.txt");
    ASSERT_TRUE(borvant.started());
    ASSERT_TRUE(eventually([&] { return answered(1); }, 30s)) << dump();

    // The runtime was loaded from the registered folder and given what a loader gives it.
    EXPECT_TRUE(recorded("entry loader=1 kind=0 data=" + (root / "local" / "borvant" / "WebView2").string())) << dump();
    // The browser arguments reach the runtime one way only: through the variable, or through
    // the options when the program runs elevated (as Wine's processes do), whose runtime
    // ignores the variable.
    auto options = lines()[indexOf("options arguments=")];
    auto environment = lines()[indexOf("environment arguments=")];
    EXPECT_NE(options.find(std::string(" target=") + version), std::string::npos) << options;
    std::string both = options + environment;
    EXPECT_NE(both.find("--user-agent="), std::string::npos) << both;
    EXPECT_EQ(both.find("--user-agent=", both.find("--user-agent=") + 1), std::string::npos)
        << "browser arguments passed twice: " << both;
    EXPECT_EQ(options.find("--user-agent=") != std::string::npos, platform::runsElevated()) << options;
    EXPECT_TRUE(recorded("controller requested parent=Borvant.MainWindow")) << dump();

    // The host script is in place before the page is opened, and the page comes from memory.
    EXPECT_TRUE(recorded("filter https://borvant.example/* context=0")) << dump();
    EXPECT_TRUE(recorded("script added")) << dump();
    EXPECT_TRUE(recorded("navigate https://borvant.example/ script-first=yes")) << dump();
    EXPECT_TRUE(recorded("served https://borvant.example/ 200 OK")) << dump();
    auto served = lines()[indexOf("served https://borvant.example/ ")];
    EXPECT_NE(served.find("html=yes headers=Content-Type: text/html; charset=utf-8"), std::string::npos) << served;
    EXPECT_TRUE(recorded("page running secret=found")) << dump();

    // Only the page's own call with the secret is answered.
    auto messages = toPage();
    auto answer = std::find_if(messages.begin(), messages.end(), [](const nlohmann::json& m) { return m.value("id", -1) == 1; });
    ASSERT_NE(answer, messages.end());
    EXPECT_EQ((*answer)["kind"], "result");
    EXPECT_EQ((*answer)["value"], std::string(product::name) + " " + product::version);
    EXPECT_FALSE(answered(1001)) << "a frame of another site was answered";
    EXPECT_FALSE(answered(1002)) << "a message without the secret was answered";

    HWND window = findWindow(borvant.id(), L"Borvant.MainWindow");
    ASSERT_TRUE(window);
    EXPECT_TRUE(eventually([&] { return recorded(boundsLine(window)); }, 5s)) << boundsLine(window) << dump();

    command("request https://borvant.example/missing");
    EXPECT_TRUE(eventually([&] { return recorded("served https://borvant.example/missing 404 Not Found"); }, 10s)) << dump();

    // The view follows the window's size, and the window keeps its minimum size.
    SetWindowPos(window, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(eventually([&] { return recorded(boundsLine(window)); }, 5s)) << boundsLine(window) << dump();
    SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    SIZE size = outerSize(window);
    EXPECT_GE(size.cx, 820);
    EXPECT_GE(size.cy, 525);
    EXPECT_TRUE(eventually([&] { return recorded(boundsLine(window)); }, 5s)) << boundsLine(window) << dump();

    // The close button asks the page; the window stays.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] {
        auto all = toPage();
        return std::any_of(all.begin(), all.end(), [](const nlohmann::json& m) {
            return m.value("kind", "") == "event" && m.value("name", "") == "show-close-dialog";
        });
    }, 10s)) << dump();
    EXPECT_TRUE(IsWindow(window));

    // Minimised, the view is hidden.
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(eventually([&] { return recorded("visible 0"); }, 5s)) << dump();

    command("call 2 QuitApp");
    EXPECT_EQ(borvant.waitForExit(20s), std::optional<DWORD>(0));

    // At exit the program holds the environment, the controller and the view once each, and
    // nothing else: every argument, request and response it was handed was released.
    ASSERT_TRUE(recorded("exit")) << dump();
    std::vector<std::string> held;
    for (const auto& line : lines())
        if (line.rfind("live ", 0) == 0 && line.find("host-references=0") == std::string::npos) held.push_back(line);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"live ICoreWebView2 host-references=1",
                                              "live ICoreWebView2Controller host-references=1",
                                              "live ICoreWebView2Environment host-references=1"}));
    for (const auto& line : lines()) {
        EXPECT_EQ(line.rfind("unexpected call", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("error:", 0), std::string::npos) << line;
    }
}

TEST_F(BorvantView, PerUserRuntimeIsFound) {
    installPerUser();
    Program borvant(utf8(tool / "Borvant.exe"), {}, tool, root / "stderr.txt");
    ASSERT_TRUE(borvant.started());
    ASSERT_TRUE(eventually([&] { return answered(1); }, 30s)) << dump();
    EXPECT_TRUE(recorded("entry loader=1 kind=0 ")) << dump();
    EXPECT_FALSE(findWindow(borvant.id(), L"#32770")) << "a message box while the runtime is installed";
    command("call 2 QuitApp");
    EXPECT_EQ(borvant.waitForExit(20s), std::optional<DWORD>(0));
}

std::wstring boxText(HWND box) {
    std::wstring text;
    for (const auto& part : childTexts(box, L"Static")) text += part;
    return text;
}

// Each failure shows one box that says what to do and names the log file, leaves the reason
// in the log file, and ends the program with status 1.
TEST_F(BorvantView, EveryFailureToStartTheViewIsShownAndLogged) {
    struct Case {
        const char* what;
        const char* fail;       // STANDIN_FAIL
        bool brokenLibrary;     // the client library is not a library
        bool installerBeside;   // Microsoft's installer lies beside the program
        std::string reason;     // in the log, not in the box
    };
    const Case cases[] = {
        {"environment", "environment", false, false, "WebView2 environment creation failed: 0x80070005"},
        {"controller", "controller", false, true, "WebView2 controller creation failed: 0x8007139F"},
        {"client library", nullptr, true, false, "WebView2 client library loading ("},
    };
    const fs::path installer = tool / "MicrosoftEdgeWebview2Setup.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeRuntimeKeys();
        fs::remove_all(root / "Program Files (x86)");
        fs::remove(logFile());
        fs::path versionFolder = installPerMachine();
        // The runtime is there, so the check never starts the installer; the box names it.
        fs::remove(installer);
        if (c.installerBeside) std::ofstream(installer) << "an installer";
        if (c.brokenLibrary)
            std::ofstream(versionFolder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll", std::ios::trunc) << "not a library";
        SetEnvironmentVariableW(L"STANDIN_FAIL", c.fail ? widen(c.fail).c_str() : nullptr);

        Program borvant(utf8(tool / "Borvant.exe"), {}, tool, root / "stderr.txt");
        ASSERT_TRUE(borvant.started());
        HWND box = waitForWindow(borvant.id(), L"#32770", L"Borvant 启动失败", 30s);
        ASSERT_TRUE(box) << dump();
        eventually([&] { return !boxText(box).empty(); }, 5s);
        std::string text = narrow(boxText(box));
        EXPECT_NE(text.find("界面无法打开"), std::string::npos) << text;
        EXPECT_NE(text.find("请安装 WebView2 运行时"), std::string::npos) << text;
        EXPECT_NE(text.find(logFile().string()), std::string::npos) << text;
        EXPECT_EQ(text.find(c.reason), std::string::npos) << "the English reason belongs in the log: " << text;
        EXPECT_EQ(text.find("MicrosoftEdgeWebview2Setup.exe") != std::string::npos, c.installerBeside) << text;
        HWND window = findWindow(borvant.id(), L"Borvant.MainWindow");
        EXPECT_FALSE(window && IsWindowVisible(window)) << "the broken window stays on screen behind the message";

        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_EQ(borvant.waitForExit(20s), std::optional<DWORD>(1));
        auto logged = readLines(logFile());
        std::regex line("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} .*" + std::regex_replace(c.reason, std::regex(R"([()])"), R"(\$&)") + ".*");
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& l) { return std::regex_match(l, line); }))
            << testing::PrintToString(logged);
    }
}

}  // namespace
}  // namespace borvant
