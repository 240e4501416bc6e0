// What only a POSIX system shows of the copies: links inside a tree, a read-only file for an
// unprivileged user, a read that fails midway.
#include "backup/copy.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Runs the case in a child process as the user "nobody" when the tests run as root, since
// root may write read-only files. Gives the case's outcome.
bool runUnprivileged(const std::function<bool()>& body) {
    if (::geteuid() != 0) return body();
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CopyFilePosix, ANewCopyKeepsTheExecutableBitsSoACopiedProgramStillStarts) {
    TempFolder dir;
    writeFile(dir / "tool/borvant", "#!/bin/sh\nexit 0\n");
    writeFile(dir / "tool/plain.txt", "text");
    ::chmod(dir.text("tool/borvant").c_str(), 0755);
    ::chmod(dir.text("tool/plain.txt").c_str(), 0644);
    ASSERT_TRUE(copyDir(dir.text("tool"), dir.text("copy")).ok());
    struct stat program {}, plain {};
    ASSERT_EQ(::stat(dir.text("copy/borvant").c_str(), &program), 0);
    ASSERT_EQ(::stat(dir.text("copy/plain.txt").c_str(), &plain), 0);
    EXPECT_NE(program.st_mode & S_IXUSR, 0u);
    EXPECT_EQ(plain.st_mode & 0111, 0u);
    EXPECT_EQ(::system((dir.text("copy/borvant") + " >/dev/null 2>&1").c_str()), 0);
}

TEST(CopyFilePosix, ReadOnlyDestinationFailsAndKeepsItsContent) {
    TempFolder dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    writeFile(dir / "src.txt", "new");
    writeFile(dir / "dst.txt", "old and longer");
    ::chmod(dir.text("src.txt").c_str(), 0644);
    ::chmod(dir.text("dst.txt").c_str(), 0444);
    if (::geteuid() == 0) ::chown(dir.text("dst.txt").c_str(), 65534, 65534);

    bool failed = runUnprivileged(
        [&] { return !copyFile(dir.text("src.txt"), dir.text("dst.txt")).ok(); });
    EXPECT_TRUE(failed);
    EXPECT_EQ(readFile(dir / "dst.txt"), "old and longer");
    EXPECT_EQ(testing::treeOf(dir.path()).size(), 2u);  // no temporary file left behind
}

TEST(CopyFilePosix, AReadFailingMidwayLosesNothing) {
    TempFolder dir;
    // A folder opens for reading but fails at the first read.
    std::filesystem::create_directories(dir / "folder");
    writeFile(dir / "whole.txt", "whole content");

    EXPECT_FALSE(copyFile(dir.text("folder"), dir.text("whole.txt")).ok());
    EXPECT_EQ(readFile(dir / "whole.txt"), "whole content");
    EXPECT_FALSE(copyFile(dir.text("folder"), dir.text("new.txt")).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
    EXPECT_EQ(testing::treeOf(dir.path()).size(), 2u);
}

TEST(CopyFilePosix, OverwriteKeepsTheDestinationsPermissionBits) {
    TempFolder dir;
    writeFile(dir / "src.txt", "new");
    writeFile(dir / "dst.txt", "old");
    ::chmod(dir.text("dst.txt").c_str(), 0600);
    ASSERT_TRUE(copyFile(dir.text("src.txt"), dir.text("dst.txt")).ok());
    struct stat st {};
    ::stat(dir.text("dst.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CopyDirPosix, LinksInsideAreCopiedAsFiles) {
    TempFolder dir;
    testing::makeTree(dir / "src", {{"target.txt", "linked"}});
    testing::makeTree(dir / "elsewhere", {{"f.txt", "f"}});
    std::filesystem::create_symlink(dir / "src/target.txt", dir / "src/a-link.txt");
    ASSERT_TRUE(copyDir(dir.text("src"), dir.text("dst")).ok());
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "dst/a-link.txt"));
    EXPECT_EQ(readFile(dir / "dst/a-link.txt"), "linked");

    // A link to a folder cannot be read as a file and ends the copy.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "src/b-folder-link");
    auto copied = copyDir(dir.text("src"), dir.text("dst2"));
    ASSERT_FALSE(copied.ok());
    EXPECT_NE(copied.error().find("b-folder-link"), std::string::npos) << copied.error();
    EXPECT_TRUE(std::filesystem::exists(dir / "dst2/a-link.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "dst2/target.txt"));

    // The top folder is followed when it is itself a link.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "top-link");
    ASSERT_TRUE(copyDir(dir.text("top-link"), dir.text("dst3")).ok());
    EXPECT_EQ(readFile(dir / "dst3/f.txt"), "f");
}

TEST(CopyDirPosix, FoldersTakeThePermissionBitsOfTheSource) {
    TempFolder dir;
    testing::makeTree(dir / "src", {{"x", "x"}});
    ::chmod(dir.text("src").c_str(), 0750);
    mode_t old = ::umask(0);
    auto copied = copyDir(dir.text("src"), dir.text("dst"));
    ::umask(old);
    ASSERT_TRUE(copied.ok());
    struct stat st {};
    ::stat(dir.text("dst").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

}  // namespace
}  // namespace borvant::backup
