// Borvant.exe itself on a system without the WebView2 runtime (Wine has none): the runtime
// check's message comes first and waits for the user; then the shell fails, the error goes
// to the log and the program ends with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "desktop_driver.h"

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
    fs::path folder = fs::temp_directory_path() / ("borvant-exe-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(BORVANT_EXE, folder / "Borvant.exe");
    fs::path log = folder / "stderr.txt";

    {
        Program borvant((folder / "Borvant.exe").string(), {}, folder, log);
        ASSERT_TRUE(borvant.started());

        HWND box = waitForWindow(borvant.id(), messageBoxClass, L"环境检测", 20s);
        ASSERT_TRUE(box) << "no message box; log: " << testing::PrintToString(readLines(log));
        // The box gets its title before its text: wait for the text.
        waitUntil([&] { return !messageBoxTexts(box).empty(); }, 5s);
        EXPECT_EQ(messageBoxTexts(box), std::vector<std::wstring>{L"检测到系统未安装 WebView2 运行时，程序可能无法正常启动。"});
        EXPECT_FALSE(borvant.waitForExit(300ms)) << "the program went on while its message was shown";
        EXPECT_FALSE(findWindow(borvant.id(), L"Borvant.MainWindow")) << "a window opened before the message was read";

        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_EQ(borvant.waitForExit(20s), std::optional<DWORD>(1));
    }

    std::vector<std::string> lines = readLines(log);
    std::regex shellError(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} WebView2 runtime not found: .+)");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, shellError); }))
        << "log: " << testing::PrintToString(lines);

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace borvant
