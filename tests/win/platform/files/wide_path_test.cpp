// What the file API is given for a path: the "\\?\" form for a long one, the path as it is
// for a short one; and a tree deeper than MAX_PATH made, listed, copied and removed.
#include "platform/files/wide_path_win.h"

#include <gtest/gtest.h>

#include "platform/files/file_bytes.h"
#include "platform/files/files.h"
#include "support/temp_folder.h"

namespace borvant::platform {
namespace {

using testing_support::TempFolder;

std::string repeated(const std::string& part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += part;
    return text;
}

TEST(WidePath, LongPathsGetThePrefixShortOnesStayAsTheyAre) {
    wchar_t cwd[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    std::wstring here(cwd, n);
    if (here.back() == L'\\') here.pop_back();
    const std::string deep = repeated("\\文件夹0123456789", 20);  // 300 characters
    const std::wstring wideDeep = widen(deep);
    const struct {
        std::string path;
        std::wstring given;
    } cases[] = {
        {"D:\\tdx\\T0002\\user.ini", L"D:\\tdx\\T0002\\user.ini"},
        {"D:/tdx/./T0002/../T0002", L"D:/tdx/./T0002/../T0002"},  // short: Windows cleans it
        {"D:" + deep, L"\\\\?\\D:" + wideDeep},
        {"D:" + deep + "\\", L"\\\\?\\D:" + wideDeep + L"\\"},
        {"D:/tdx/.." + repeated("/文件夹0123456789", 20), L"\\\\?\\D:" + wideDeep},
        {"\\\\server\\share" + deep, L"\\\\?\\UNC\\server\\share" + wideDeep},
        {"//server/share" + repeated("/文件夹0123456789", 20), L"\\\\?\\UNC\\server\\share" + wideDeep},
        {deep.substr(1), L"\\\\?\\" + here + wideDeep},  // relative: against the current folder
        {"\\\\?\\D:" + deep, L"\\\\?\\D:" + wideDeep},  // already in that form
        {"\\\\?\\D:\\a", L"\\\\?\\D:\\a"},
        {"\\\\.\\pipe\\" + repeated("x", 300), L"\\\\.\\pipe\\" + widen(repeated("x", 300))},
    };
    for (const auto& c : cases) EXPECT_EQ(widePath(c.path), c.given) << c.path;
    EXPECT_EQ(widePath(std::string(longPathLength - 1 - 3, 'a').insert(0, "C:\\")).size(),
              longPathLength - 1);
}

// A Tdx folder kept deep inside the user's folders: every step of a copy works below the
// 260-character line.
TEST(WidePath, ATreeDeeperThanMaxPathIsMadeListedCopiedAndRemoved) {
    TempFolder root;
    const std::string deep = root.text() + repeated("\\文件夹0123456789", 20);
    ASSERT_GT(deep.size(), std::size_t(MAX_PATH));
    ASSERT_TRUE(makeFolders(deep + "\\T0002", 0755).ok());
    const std::string file = deep + "\\T0002\\user.ini";
    ASSERT_TRUE(writeNewFile(file, "[Font]\r\n").ok());
    ASSERT_TRUE(replaceFileBytes(file, "[Font]\r\nFONTNAME1=System\r\n").ok());
    auto read = readFileBytes(file);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), "[Font]\r\nFONTNAME1=System\r\n");

    auto copied = copyFileContent(file, deep + "\\T0002\\user.copy.ini");
    ASSERT_TRUE(copied.ok()) << copied.error();
    auto entries = listFolder(deep + "\\T0002");
    ASSERT_TRUE(entries.ok()) << entries.error();
    ASSERT_EQ(entries.value().size(), 2u);
    EXPECT_EQ(entries.value()[0].name, "user.copy.ini");
    auto info = lookUp(deep + "\\T0002\\user.copy.ini");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info.value().size, 26u);

    ASSERT_TRUE(removeTree(root.text() + "\\文件夹0123456789").ok());
    EXPECT_FALSE(anythingAt(deep));
}

}  // namespace
}  // namespace borvant::platform
