// OpenFolder on Windows: explorer, found on PATH, gets the path with "\" as its one argument.
// A recording stand-in (the fake PowerShell copied as explorer.exe) comes first on PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "base/utf16_win.h"
#include "support/eventually.h"
#include "support/test_app.h"

namespace borvant {
namespace {

std::wstring environment(const wchar_t* name) {
    wchar_t buffer[32767];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32767);
    return std::wstring(buffer, n < 32767 ? n : 0);
}

TEST(OpenFolder, ExplorerGetsThePathWithBackslashesAsItsOneArgument) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"borvant-open-folder-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(widen(std::string("Z:") + FAKE_EXPLORER).c_str(), (folder + L"\\explorer.exe").c_str(), FALSE));
    std::wstring record = folder + L"\\record.txt";
    // Process ids repeat between runs in one Wine prefix: start from no record.
    DeleteFileW(record.c_str());
    std::wstring oldPath = environment(L"PATH");
    SetEnvironmentVariableW(L"PATH", (folder + L";" + oldPath).c_str());
    SetEnvironmentVariableW(L"FAKE_POWERSHELL_RECORD", record.c_str());
    SetEnvironmentVariableW(L"FAKE_POWERSHELL_EXIT", L"0");

    App& app = testing_support::newTestApp();
    auto table = app.methodTable();
    auto reply = table.call("OpenFolder", nlohmann::json::array({"C:/Tdx/T0002"}));
    EXPECT_FALSE(reply.error) << reply.error.value_or("");

    std::string recorded;
    testing_support::eventually([&] {
        std::ifstream in{std::filesystem::path(record)};
        std::stringstream text;
        text << in.rdbuf();
        recorded = text.str();
        return recorded.find("<end>") != std::string::npos;
    });
    EXPECT_EQ(recorded, "C:\\Tdx\\T0002\n<end>\n");

    SetEnvironmentVariableW(L"PATH", L"");
    auto missing = table.call("OpenFolder", nlohmann::json::array({"C:/Tdx"}));
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(*missing.error, "打开文件夹失败: 找不到 explorer");

    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

}  // namespace
}  // namespace borvant
