// The user's folders as the shell names them, in the Wine prefix, with Documents and the
// desktop moved elsewhere as a redirected profile or OneDrive's folder backup moves them.
#include "platform/files/known_folders.h"

#include <gtest/gtest.h>

#include "base/utf16_win.h"
#include "support/shell_folders_win.h"
#include "support/temp_folder.h"

namespace borvant::platform {
namespace {

using testing_support::MovedShellFolder;
using testing_support::TempFolder;

TEST(KnownFolders, FollowTheShellsFoldersWhereverTheyWereMoved) {
    TempFolder root;
    const std::string documents = root.text("OneDrive/文档");
    const std::string desktop = root.text("OneDrive/桌面");
    {
        MovedShellFolder movedDocuments(L"Personal", widen(documents));
        MovedShellFolder movedDesktop(L"Desktop", widen(desktop));
        auto foundDocuments = documentsFolder();
        auto foundDesktop = desktopFolder();
        ASSERT_TRUE(foundDocuments.ok()) << foundDocuments.error();
        ASSERT_TRUE(foundDesktop.ok()) << foundDesktop.error();
        // Named even though neither folder exists yet; nothing is made on the way.
        EXPECT_EQ(foundDocuments.value(), documents);
        EXPECT_EQ(foundDesktop.value(), desktop);
        EXPECT_EQ(GetFileAttributesW(widen(desktop).c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // Put back: the prefix's own folders again.
    auto foundDesktop = desktopFolder();
    ASSERT_TRUE(foundDesktop.ok()) << foundDesktop.error();
    EXPECT_NE(foundDesktop.value(), desktop);
}

TEST(KnownFolders, AnExpandableValueIsExpanded) {
    wchar_t profile[32768];
    DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, 32768);
    ASSERT_GT(n, 0u);
    MovedShellFolder moved(L"Desktop", L"%USERPROFILE%\\别处的桌面");
    auto found = desktopFolder();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found.value(), narrow(std::wstring(profile, n)) + "\\别处的桌面");
}

}  // namespace
}  // namespace borvant::platform
