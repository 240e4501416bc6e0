// Borvant.exe itself on a system without the WebView2 runtime (Wine has none; an uninstall
// left only an empty Application folder): the runtime check's message comes first and waits
// for the user; then the shell fails, the box says what to do, the reason goes to the log
// file, and the program ends with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "desktop_driver.h"
#include "support/temp_folder.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;
using namespace testing_desktop;

const wchar_t* const messageBoxClass = L"#32770";

std::vector<std::wstring> messageBoxTexts(HWND box) {
    std::vector<std::wstring> texts;
    for (const auto& text : childTexts(box, L"Static"))
        if (!text.empty()) texts.push_back(text);
    return texts;
}

TEST(BorvantExe, WithoutTheRuntimeWarnsThenEndsWithStatusOneAndTheShellsErrorInTheLog) {
    // A folder of its own, so that no installer lies beside the program.
    testing_support::TempFolder temp;
    const fs::path& folder = temp.path();
    fs::create_directories(folder / "x86" / "Microsoft" / "EdgeWebView" / "Application" / "SetupMetrics");
    fs::copy_file(BORVANT_EXE, folder / "Borvant.exe");
    fs::path log = folder / "stderr.txt";
    fs::path logFile = folder / "local" / "borvant" / "logs" / "borvant.log";
    std::wstring savedLocal = environmentText(L"LOCALAPPDATA"), savedX86 = environmentText(L"ProgramFiles(x86)");
    SetEnvironmentVariableW(L"LOCALAPPDATA", (folder / "local").wstring().c_str());
    SetEnvironmentVariableW(L"ProgramFiles(x86)", (folder / "x86").wstring().c_str());

    {
        Program borvant((folder / "Borvant.exe").string(), {}, folder, log);
        ASSERT_TRUE(borvant.started());

        HWND box = waitForWindow(borvant.id(), messageBoxClass, L"环境检测", 20s);
        ASSERT_TRUE(box) << "no message box; log: " << testing::PrintToString(readLines(log));
        // The box gets its title before its text: wait for the text.
        eventually([&] { return !messageBoxTexts(box).empty(); }, 5s);
        EXPECT_EQ(messageBoxTexts(box), std::vector<std::wstring>{L"检测到系统未安装 WebView2 运行时，程序可能无法正常启动。"});
        EXPECT_FALSE(borvant.waitForExit(300ms)) << "the program went on while its message was shown";
        EXPECT_FALSE(findWindow(borvant.id(), L"Borvant.MainWindow")) << "a window opened before the message was read";

        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

        // The shell cannot start the view: a second box says, in the user's language, what
        // failed, what to do and where the log is; the English reason is left to the log.
        HWND failure = waitForWindow(borvant.id(), messageBoxClass, L"Borvant 启动失败", 20s);
        ASSERT_TRUE(failure) << "log: " << testing::PrintToString(readLines(log));
        eventually([&] { return !messageBoxTexts(failure).empty(); }, 5s);
        std::wstring text = messageBoxTexts(failure).empty() ? L"" : messageBoxTexts(failure)[0];
        for (const wchar_t* part : {L"WebView2 运行时没有安装", L"https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/",
                                    logFile.c_str()})
            EXPECT_NE(text.find(part), std::wstring::npos) << testing::PrintToString(text);
        // No installer lies beside this program, so the box does not send the user to one.
        EXPECT_EQ(text.find(L"MicrosoftEdgeWebview2Setup.exe"), std::wstring::npos) << testing::PrintToString(text);
        EXPECT_EQ(text.find(L"not found"), std::wstring::npos) << testing::PrintToString(text);
        PostMessageW(failure, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_EQ(borvant.waitForExit(20s), std::optional<DWORD>(1));
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", savedLocal.c_str());
    SetEnvironmentVariableW(L"ProgramFiles(x86)", savedX86.c_str());

    // The same line on standard error and in the log file.
    std::regex shellError(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} WebView2 runtime not found: .+)");
    for (const auto& file : {log, logFile}) {
        std::vector<std::string> lines = readLines(file);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, shellError); }))
            << file << ": " << testing::PrintToString(lines);
    }
}

}  // namespace
}  // namespace borvant
