// A font family counts as installed once its font file is in the prefix's Fonts folder: the
// next process that starts finds it by its family name.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/utf16_win.h"
#include "probe.h"

namespace borvant::fonts {
namespace {

std::wstring installedFontPath() {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Fonts\\borvant-sarasa-mono-0x-test.ttf";
}

TEST(InstalledFonts, TheRenamedFontIsFoundByItsFamilyName) {
    const std::wstring installed = installedFontPath();
    DeleteFileW(installed.c_str());
    EXPECT_EQ(runProbe(L"font Sarasa-Mono-0X-Regular"), 0u);

    ASSERT_TRUE(CopyFileW(widen(TEST_FONT).c_str(), installed.c_str(), FALSE));
    EXPECT_EQ(runProbe(L"font Sarasa-Mono-0X-Regular"), 1u);
    EXPECT_EQ(runProbe(L"font sarasa-mono-0x-regular"), 1u);  // Windows ignores letter case
    EXPECT_EQ(runProbe(L"font \"Sarasa Mono OX\""), 0u);
    EXPECT_EQ(runProbe(L"font \"HarmonyOS Sans SC\""), 0u);

    DeleteFileW(installed.c_str());
    EXPECT_EQ(runProbe(L"font Sarasa-Mono-0X-Regular"), 0u);
}

}  // namespace
}  // namespace borvant::fonts
