// What only Windows shows of copyFile: a destination that a running program holds open
// without sharing, and one marked read-only.
#include "backup/copy.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "../../unit/backup/tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

TEST(CopyFileWindows, ALockedDestinationFailsAndKeepsItsContent) {
    TempFolder dir;
    writeFile(dir / "src.txt", "new");
    writeFile(dir / "dst.txt", "old and longer");
    HANDLE held = CreateFileW((dir / "dst.txt").wstring().c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto copied = copyFile(dir.text("src.txt"), dir.text("dst.txt"));
    CloseHandle(held);
    EXPECT_FALSE(copied.ok());
    EXPECT_EQ(readFile(dir / "dst.txt"), "old and longer");
    EXPECT_EQ(testing::treeOf(dir.path()).size(), 2u);
}

TEST(CopyFileWindows, AFileOpenWithSharingIsOverwrittenWhole) {
    TempFolder dir;
    writeFile(dir / "src.txt", "new");
    writeFile(dir / "dst.txt", "old and longer");
    // A program that shares reading and writing but not deleting: the file cannot be
    // replaced by renaming, so it is written over in place from a complete copy.
    HANDLE held = CreateFileW((dir / "dst.txt").wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto copied = copyFile(dir.text("src.txt"), dir.text("dst.txt"));
    CloseHandle(held);
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_EQ(readFile(dir / "dst.txt"), "new");
    EXPECT_EQ(testing::treeOf(dir.path()).size(), 2u);
}

}  // namespace
}  // namespace borvant::backup
