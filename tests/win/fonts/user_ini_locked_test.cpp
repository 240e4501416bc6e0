// A user.ini that another program keeps open without letting others write (as an editor
// or Tdx itself may) cannot be rewritten: the write error comes back and the file is whole.
#include "fonts/user_ini.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "base/utf16_win.h"
#include "support/temp_folder.h"

namespace borvant::fonts {
namespace {

using testing_support::TempFolder;

TEST(UserIniLocked, ALockedFileIsReportedAndKeptWhole) {
    TempFolder folder;
    const std::string before = "[Font]\r\nFONTNAME1=Arial\r\n";
    folder.write("user.ini", before);
    HANDLE holder = CreateFileW(widen(folder.text("user.ini")).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    auto result = updateUserIni(folder.text(), "微软雅黑", systemUserIniServices());
    CloseHandle(holder);

    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(folder.text("user.ini")), std::string::npos) << result.error();
    EXPECT_EQ(folder.read("user.ini"), before);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "a helper file was left beside user.ini";
}

// A program that shares reading and writing but not deleting: user.ini cannot be renamed
// over, so it is written over in place from the complete new content.
TEST(UserIniLocked, AFileOpenWithSharingIsWrittenOverWhole) {
    TempFolder folder;
    folder.write("user.ini", "[Font]\r\nFONTNAME1=Arial\r\n");
    HANDLE holder = CreateFileW(widen(folder.text("user.ini")).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto result = updateUserIni(folder.text(), "经典字体", systemUserIniServices());
    CloseHandle(holder);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_NE(folder.read("user.ini").find("FONTNAME1=System\r\n"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

}  // namespace
}  // namespace borvant::fonts
