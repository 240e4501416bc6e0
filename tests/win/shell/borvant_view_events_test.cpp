// Borvant.exe's view against what a day of use brings: the stand-in runtime raises top-level
// navigations, new windows, drops, permission requests and process failures as the real
// runtime would, and records what the program answered and which settings it put.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/utf16_win.h"
#include "desktop_driver.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;
using namespace testing_desktop;

const wchar_t* const clientState =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const char* const version = "131.0.2903.70";

// The tool in a Tdx folder, the stand-in installed per machine, its record and commands in a
// temporary tree; Borvant.exe inherits this process's environment.
class BorvantViewEvents : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("borvant-events-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root);
        tool = root / "Tdx" / L"Borvant工具";
        fs::create_directories(tool);
        fs::copy_file(BORVANT_EXE, tool / "Borvant.exe");
        fs::path versionFolder = root / "Program Files (x86)" / "Microsoft" / "EdgeWebView" / "Application" / version;
        fs::create_directories(versionFolder / "EBWebView" / "x64");
        fs::copy_file(STANDIN_DLL, versionFolder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, clientState, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::wstring folder = versionFolder.wstring();
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       DWORD((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        standIn.emplace(root);
    }
    void TearDown() override {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, clientState, KEY_WOW64_32KEY, 0);
        standIn.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Starts the program and waits until the page has loaded and its first call was answered.
    std::unique_ptr<Program> start() {
        auto borvant = std::make_unique<Program>(narrow((tool / "Borvant.exe").wstring()),
                                                 std::vector<std::string>{}, tool, root / "stderr.txt");
        EXPECT_TRUE(borvant->started());
        EXPECT_TRUE(eventually([&] { return answered(1); }, 30s)) << dump();
        return borvant;
    }

    std::vector<std::string> lines() const { return readLines(root / "record.txt"); }
    bool recorded(const std::string& prefix) const { return hasLineStarting(root / "record.txt", prefix); }
    int recordedCount(const std::string& prefix) const {
        auto all = lines();
        return int(std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    bool logged(const std::string& part) const {
        auto all = readLines(root / "local" / "borvant" / "logs" / "borvant.log");
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    bool toPage(const std::function<bool(const nlohmann::json&)>& match) const {
        for (const auto& line : lines())
            if (line.rfind("to-page ", 0) == 0 && match(nlohmann::json::parse(line.substr(8)))) return true;
        return false;
    }
    bool answered(int id) const {
        return toPage([&](const nlohmann::json& m) { return m.value("kind", "") == "result" && m.value("id", -1) == id; });
    }
    bool closeDialogAsked() const {
        return toPage([](const nlohmann::json& m) {
            return m.value("kind", "") == "event" && m.value("name", "") == "show-close-dialog";
        });
    }
    void command(const std::string& line) {
        std::ofstream(root / "commands.txt", std::ios::app | std::ios::binary) << line << "\n";
    }
    // Waits for the stand-in to run the command and record its outcome.
    bool commandAnswered(const std::string& line, const std::string& outcome) {
        command(line);
        return eventually([&] { return recorded(outcome); }, 15s);
    }
    std::string dump() const { return testing::PrintToString(lines()); }
    void expectNoStrayCalls() const {
        for (const auto& line : lines()) {
            EXPECT_EQ(line.rfind("unexpected call", 0), std::string::npos) << line;
            EXPECT_EQ(line.rfind("error:", 0), std::string::npos) << line;
        }
    }

    fs::path root, tool;
    std::optional<StandInEnvironment> standIn;
};

TEST_F(BorvantViewEvents, TheViewIsSetUpAsAnApplicationAndThePageNeverLeaves) {
    auto borvant = start();

    // The settings were put before the page opened; the browser keys through Settings3.
    for (const char* setting : {"setting AreDefaultContextMenusEnabled=0", "setting IsStatusBarEnabled=0",
                                "setting IsZoomControlEnabled=0", "setting AreBrowserAcceleratorKeysEnabled=0"})
        EXPECT_TRUE(recorded(setting)) << setting << dump();
    // This is the development build (the release, scripts/package's, turns DevTools off).
    EXPECT_TRUE(recorded("setting AreDevToolsEnabled=1")) << dump();
    EXPECT_TRUE(recorded("external drop 0")) << dump();

    // Away from the page: web addresses go to the browser, anything else nowhere.
    struct Case { const char* command; const char* outcome; const char* log; };
    const Case cases[] = {
        {"navigation https://quote.example/sh600519", "navigation https://quote.example/sh600519 cancel=1",
         "navigation to https://quote.example/sh600519 was cancelled; it opens in the default browser"},
        {"navigation file:///C:/Users/a/report.pdf", "navigation file:///C:/Users/a/report.pdf cancel=1",
         "navigation to file:///C:/Users/a/report.pdf was cancelled"},
        {"navigation https://borvant.example/index.html", "navigation https://borvant.example/index.html cancel=0", nullptr},
        {"new-window https://news.example/a", "new-window https://news.example/a handled=1",
         "A new window for https://news.example/a opens in the default browser"},
        {"new-window ms-settings:privacy", "new-window ms-settings:privacy handled=1",
         "A new window for ms-settings:privacy was refused"},
        {"script-window https://ads.example/pop", "script-window https://ads.example/pop handled=1",
         "A new window for https://ads.example/pop that no click asked for was refused"},
        {"navigation https://borvant.example/elsewhere", "navigation https://borvant.example/elsewhere cancel=1",
         "navigation to https://borvant.example/elsewhere was cancelled"},
        {"drop https://dropped.example/", "drop https://dropped.example/ refused", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(commandAnswered(c.command, c.outcome)) << dump();
        if (c.log) {
            EXPECT_TRUE(eventually([&] { return logged(c.log); }, 10s)) << c.log;
        }
    }

    // The page is still there and answers.
    command("call 5 GetSystemInfo");
    EXPECT_TRUE(eventually([&] { return answered(5); }, 15s)) << dump();
    command("call 6 QuitApp");
    EXPECT_EQ(borvant->waitForExit(20s), std::optional<DWORD>(0));
    expectNoStrayCalls();
}

// Microsoft's published material read here gives no values for the LocalNetwork and
// LoopbackNetwork kinds, so every kind keeps the runtime's default answer, and each request
// is logged; the kinds' answers themselves are the view policy's, tested in unit_shell.
TEST_F(BorvantViewEvents, PermissionRequestsAreAnsweredAndLogged) {
    auto borvant = start();
    for (int kind : {0, 1, 3, 6, 11, 12, 13}) {
        for (const char* origin : {"https://borvant.example/", "https://www.borvant.example/q", "https://ads.example/f"}) {
            std::string line = "permission " + std::to_string(kind) + " " + origin;
            EXPECT_TRUE(commandAnswered(line, line + " state=0")) << dump();
            EXPECT_TRUE(eventually([&] { return logged("Permission " + std::to_string(kind) + " for " + origin); }, 10s));
        }
    }
    command("call 6 QuitApp");
    EXPECT_EQ(borvant->waitForExit(20s), std::optional<DWORD>(0));
    expectNoStrayCalls();
}

TEST_F(BorvantViewEvents, ARendererFailureOpensThePageAgain) {
    auto borvant = start();
    int id = 10;
    // A renderer that ended at once; one that stopped answering once it is reported again.
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        int opened = recordedCount("navigate https://borvant.example/ ");
        if (kind == 2) {
            EXPECT_TRUE(commandAnswered("process-failed 2", "process-failed 2"));
            EXPECT_TRUE(eventually([&] { return logged("(process failure 2)"); }, 10s));
            EXPECT_EQ(recordedCount("navigate https://borvant.example/ "), opened) << "reloaded at the first report";
        }
        command("process-failed " + std::to_string(kind));
        EXPECT_TRUE(eventually([&] { return recordedCount("navigate https://borvant.example/ ") == opened + 1; }, 15s))
            << dump();
        EXPECT_TRUE(eventually([&] { return logged("(process failure " + std::to_string(kind) + ")"); }, 10s));
        command("call " + std::to_string(++id) + " GetSystemInfo");
        EXPECT_TRUE(eventually([&] { return answered(id); }, 15s)) << dump();
    }
    // A helper process's failure is only logged: the page stays as it is.
    int opened = recordedCount("navigate https://borvant.example/ ");
    EXPECT_TRUE(commandAnswered("process-failed 4", "process-failed 4"));
    EXPECT_TRUE(eventually([&] { return logged("(process failure 4)"); }, 10s));
    EXPECT_EQ(recordedCount("navigate https://borvant.example/ "), opened);

    // The page is back, so the close button asks it.
    HWND window = findWindow(borvant->id(), L"Borvant.MainWindow");
    ASSERT_TRUE(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return closeDialogAsked(); }, 10s)) << dump();
    EXPECT_FALSE(findWindow(borvant->id(), L"#32770")) << "a native close box while the page is up";
    command("call 20 QuitApp");
    EXPECT_EQ(borvant->waitForExit(20s), std::optional<DWORD>(0));
    expectNoStrayCalls();
}

TEST_F(BorvantViewEvents, ABrowserProcessExitMakesTheViewAgain) {
    auto borvant = start();
    command("process-failed 0");
    EXPECT_TRUE(eventually([&] { return recordedCount("entry loader=1") == 2; }, 15s)) << dump();
    EXPECT_TRUE(recorded("controller closed")) << dump();
    EXPECT_TRUE(eventually([&] { return recordedCount("page running secret=found") == 2; }, 15s)) << dump();
    EXPECT_TRUE(logged("the browser process ended; the view is made again"));
    command("call 30 GetSystemInfo");
    EXPECT_TRUE(eventually([&] { return answered(30); }, 15s)) << dump();
    command("call 31 QuitApp");
    EXPECT_EQ(borvant->waitForExit(20s), std::optional<DWORD>(0));
    expectNoStrayCalls();
}

// While the view cannot come back, the close button shows the close choice natively, and
// quitting there ends the program.
TEST_F(BorvantViewEvents, WithoutAPageTheCloseButtonAsksNatively) {
    SetEnvironmentVariableW(L"STANDIN_FAIL", L"recreate");
    auto borvant = start();
    EXPECT_TRUE(commandAnswered("process-failed 0", "environment withheld")) << dump();
    HWND window = findWindow(borvant->id(), L"Borvant.MainWindow");
    ASSERT_TRUE(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
    HWND box = waitForWindow(borvant->id(), L"#32770", L"关闭 Borvant", 15s);
    ASSERT_TRUE(box) << dump();
    EXPECT_FALSE(closeDialogAsked()) << "the close dialog went to a page that is not there";
    HWND quit = GetDlgItem(box, IDYES) ? GetDlgItem(box, IDYES) : GetDlgItem(box, IDOK);
    ASSERT_TRUE(quit);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(quit), BN_CLICKED), LPARAM(quit));
    EXPECT_EQ(borvant->waitForExit(20s), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace borvant
