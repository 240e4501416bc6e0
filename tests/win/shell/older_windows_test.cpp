// Borvant.exe on Windows 7, 8 and 8.1 as Wine plays them (the version set for the program's
// name under HKCU\Software\Wine\AppDefaults): without the WebView2 runtime, the program says
// it needs Windows 10 or later and ends, and the runtime's installer beside it is never run.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf16_win.h"
#include "desktop_driver.h"
#include "support/temp_folder.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;
using namespace testing_desktop;

// A name of its own, so that the version Wine plays for it reaches no other test's program.
const wchar_t* const programName = L"BorvantOnOlderWindows.exe";
const std::wstring appDefaults = std::wstring(L"Software\\Wine\\AppDefaults\\") + programName;

std::vector<std::wstring> messageBoxTexts(HWND box) {
    std::vector<std::wstring> texts;
    for (const auto& text : childTexts(box, L"Static"))
        if (!text.empty()) texts.push_back(text);
    return texts;
}

void playWindows(const wchar_t* version) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, appDefaults.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   DWORD((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

TEST(OlderWindows, WithoutTheRuntimeTheProgramSaysItNeedsWindows10AndRunsNoInstaller) {
    testing_support::TempFolder temp;
    // No runtime anywhere the search looks, and Microsoft's installer beside the program.
    fs::path folder = temp.path();
    fs::create_directories(folder / "x86");
    fs::copy_file(BORVANT_EXE, folder / programName);
    fs::copy_file(FAKE_INSTALLER, folder / "MicrosoftEdgeWebview2Setup.exe");
    std::wstring savedLocal = environmentText(L"LOCALAPPDATA"), savedX86 = environmentText(L"ProgramFiles(x86)");
    SetEnvironmentVariableW(L"LOCALAPPDATA", (folder / "local").wstring().c_str());
    SetEnvironmentVariableW(L"ProgramFiles(x86)", (folder / "x86").wstring().c_str());

    for (const wchar_t* version : {L"win7", L"win8", L"win81"}) {
        SCOPED_TRACE(narrow(version));
        playWindows(version);
        Program borvant(narrow((folder / programName).wstring()), {}, folder, folder / "stderr.txt");
        ASSERT_TRUE(borvant.started());
        HWND box = waitForWindow(borvant.id(), L"#32770", L"环境检测", 20s);
        ASSERT_TRUE(box) << "no message box; stderr: " << testing::PrintToString(readLines(folder / "stderr.txt"));
        eventually([&] { return !messageBoxTexts(box).empty(); }, 5s);
        EXPECT_EQ(messageBoxTexts(box), std::vector<std::wstring>{L"Borvant 需要 Windows 10 或更高版本。"});
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_EQ(borvant.waitForExit(20s), std::optional<DWORD>(0));
        EXPECT_FALSE(fs::exists(folder / "installer-args.txt")) << "the installer was run";
    }

    RegDeleteKeyW(HKEY_CURRENT_USER, appDefaults.c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", savedLocal.c_str());
    SetEnvironmentVariableW(L"ProgramFiles(x86)", savedX86.c_str());
}

}  // namespace
}  // namespace borvant
