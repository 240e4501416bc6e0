// copyFile and copyDir on real folder trees; runs natively and under Wine.
#include "backup/copy.h"

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "platform/process/processes.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::treeOf;
using testing::writeFile;
using Tree = std::map<std::string, std::string>;

struct FileCase {
    const char* what;
    std::string source;
    std::optional<std::string> before;  // dst content before the copy, if dst exists
};

TEST(CopyFile, LeavesExactlyTheSourceBytes) {
    const FileCase cases[] = {
        {"new file", "abc", std::nullopt},
        {"over a longer file", "short", std::string(5000, 'x') + "tail"},
        {"over a shorter file", std::string(3 << 20, 'q'), "old"},
        {"empty source over content", "", "old content"},
        {"binary bytes", std::string("\0\r\n\x80\xff", 5), "zz"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        writeFile(dir / "src.bin", c.source);
        if (c.before) writeFile(dir / "dst.bin", *c.before);
        auto copied = copyFile(dir.text("src.bin"), dir.text("dst.bin"));
        ASSERT_TRUE(copied.ok()) << c.what << ": " << copied.error();
        EXPECT_EQ(readFile(dir / "dst.bin"), c.source) << c.what;
        // Nothing but the copy is left in the folder (no temporary file).
        EXPECT_EQ(treeOf(dir.path()).size(), 2u) << c.what;
    }
}

TEST(CopyFile, FailuresLeaveTheDestinationAlone) {
    TempFolder dir;
    writeFile(dir / "dst.txt", "keep me");
    std::filesystem::create_directories(dir / "folder");

    auto missing = copyFile(dir.text("nothing.txt"), dir.text("dst.txt"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("nothing.txt"), std::string::npos) << missing.error();
    EXPECT_EQ(readFile(dir / "dst.txt"), "keep me");

    auto ontoFolder = copyFile(dir.text("dst.txt"), dir.text("folder"));
    EXPECT_FALSE(ontoFolder.ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));

    auto noParent = copyFile(dir.text("dst.txt"), dir.text("absent/x.txt"));
    EXPECT_FALSE(noParent.ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(CopyDir, MergesIntoAnExistingFolder) {
    TempFolder dir;
    testing::makeTree(dir / "src", {{"a.txt", "new a"},
                                    {"sub/b.txt", "new b"},
                                    {"sub/deeper/c.txt", "c"},
                                    {"empty/", ""},
                                    {"中文 名/文件.dat", "汉字"}});
    testing::makeTree(dir / "dst", {{"a.txt", "old a that is longer"},
                                    {"only-here.txt", "mine"},
                                    {"sub/only-here-too.txt", "mine too"}});
    auto copied = copyDir(dir.text("src"), dir.text("dst"));
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_EQ(treeOf(dir / "dst"), (Tree{{"a.txt", "new a"},
                                        {"only-here.txt", "mine"},
                                        {"sub/", ""},
                                        {"sub/b.txt", "new b"},
                                        {"sub/only-here-too.txt", "mine too"},
                                        {"sub/deeper/", ""},
                                        {"sub/deeper/c.txt", "c"},
                                        {"empty/", ""},
                                        {"中文 名/", ""},
                                        {"中文 名/文件.dat", "汉字"}}));
}

TEST(CopyDir, CreatesMissingParents) {
    TempFolder dir;
    testing::makeTree(dir / "src", {{"x.txt", "x"}});
    ASSERT_TRUE(copyDir(dir.text("src"), dir.text("a/b/c")).ok());
    EXPECT_EQ(readFile(dir / "a/b/c/x.txt"), "x");
}

TEST(CopyDir, StopsAtTheFirstFailingEntryInNameOrder) {
    TempFolder dir;
    testing::makeTree(dir / "src", {{"a.txt", "a"}, {"b.dat", "b"}, {"c.txt", "c"}, {"d/e.txt", "e"}});
    // A folder where the file b.dat should go makes that entry fail.
    testing::makeTree(dir / "dst", {{"b.dat/", ""}});
    auto copied = copyDir(dir.text("src"), dir.text("dst"));
    ASSERT_FALSE(copied.ok());
    EXPECT_NE(copied.error().find("b.dat"), std::string::npos) << copied.error();
    EXPECT_EQ(treeOf(dir / "dst"), (Tree{{"a.txt", "a"}, {"b.dat/", ""}}));
}

TEST(CopyDir, MissingSourceIsAnError) {
    TempFolder dir;
    auto copied = copyDir(dir.text("nowhere"), dir.text("dst"));
    ASSERT_FALSE(copied.ok());
    EXPECT_NE(copied.error().find("nowhere"), std::string::npos) << copied.error();
    EXPECT_FALSE(std::filesystem::exists(dir / "dst"));
}

TEST(CopyDir, LeavesOutFoldersMarkedAsBackupsWhenAsked) {
    TempFolder dir;
    testing::makeTree(dir / "tool", {{"Borvant.exe", "MZ"}, {"backups/old/old.txt", "o"},
                                     {std::string("backups/old/") + backupMarkName, "mark"}});
    CopyOptions options;
    options.leaveOutBackups = true;
    ASSERT_TRUE(copyDir(dir.text("tool"), dir.text("copy"), options).ok());
    EXPECT_EQ(treeOf(dir / "copy"), (Tree{{"Borvant.exe", "MZ"}, {"backups/", ""}}));
    // A restore copies whatever the source holds.
    ASSERT_TRUE(copyDir(dir.text("tool"), dir.text("whole")).ok());
    EXPECT_EQ(treeOf(dir / "whole"), treeOf(dir / "tool"));
}

TEST(CopyDir, GoesOnPastFailuresWhenGivenAListForThem) {
    TempFolder dir;
    testing::makeTree(dir / "src", {{"a.txt", "a"}, {"b.dat", "b"}, {"c/d.txt", "d"}, {"e.txt", "e"}});
    testing::makeTree(dir / "dst", {{"b.dat/in-the-way", ""}, {"c", "a file where a folder belongs"}});
    std::vector<CopyFailure> failures;
    CopyOptions options;
    options.failures = &failures;
    ASSERT_TRUE(copyDir(dir.text("src"), dir.text("dst"), options).ok());
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].path, dir.text("src/b.dat"));
    EXPECT_EQ(failures[1].path, dir.text("src/c"));
    EXPECT_EQ(readFile(dir / "dst/e.txt"), "e");
    EXPECT_EQ(readFile(dir / "dst/a.txt"), "a");
}

TEST(Temporaries, StaleOnesGoAndThoseOfRunningCopiesStay) {
    TempFolder dir;
    std::string own = std::to_string(platform::currentProcessId());
    // No process of this program runs as 4000000000 (above any real process id on either
    // system); the other names are not temporaries of a copy at all.
    const std::pair<std::string, bool> files[] = {
        {"mark.dat.borvant-4000000000-3.tmp", false},
        {"user.ini.borvant-new-2", false},
        {"mark.dat.borvant-" + own + "-1.tmp", true},
        {"mark.dat", true},
        {"mark.dat.borvant-x-1.tmp", true},
        {"notes.borvant-12.tmp", true},
        {"user.ini.borvant-new-", true},
    };
    for (const auto& [name, kept] : files) writeFile(dir / name, "x");
    platform::removeStaleTemporaries(dir.text());
    for (const auto& [name, kept] : files)
        EXPECT_EQ(std::filesystem::exists(dir / name), kept) << name;

    // A copy into the folder does the same.
    writeFile(dir / "mark.dat.borvant-4000000000-9.tmp", "left by a killed copy");
    writeFile(dir / "src.dat", "new");
    ASSERT_TRUE(copyFile(dir.text("src.dat"), dir.text("mark.dat")).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "mark.dat.borvant-4000000000-9.tmp"));
    EXPECT_TRUE(platform::temporaryBeside(dir.text("mark.dat")).starts_with(dir.text("mark.dat.borvant-" + own + "-")));
}

TEST(CopyToNewFile, NeverReplacesAndLeavesNothingBehind) {
    TempFolder dir;
    writeFile(dir / "src.txt", "new");
    writeFile(dir / "taken.txt", "old");
    auto placed = platform::copyToNewFile(dir.text("src.txt"), dir.text("free.txt"));
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_TRUE(placed.value());
    auto refused = platform::copyToNewFile(dir.text("src.txt"), dir.text("taken.txt"));
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_FALSE(refused.value());
    EXPECT_FALSE(platform::copyToNewFile(dir.text("missing.txt"), dir.text("other.txt")).ok());
    EXPECT_EQ(treeOf(dir.path()), (Tree{{"free.txt", "new"}, {"src.txt", "new"}, {"taken.txt", "old"}}));
}

TEST(CopyDir, CountsFilesAndBytesAsItGoes) {
    TempFolder dir;
    testing::makeTree(dir / "src", {{"a", std::string(1000, 'a')}, {"s/b", "bb"}, {"s/t/", ""}});
    std::vector<ProgressFigures> reports;
    CopyProgress progress([&](const ProgressFigures& f) { reports.push_back(f); });
    CopyOptions options;
    options.progress = &progress;
    std::uint64_t files = 0, bytes = 0;
    measureCopy(dir.text("src"), options, files, bytes);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(bytes, 1002u);
    progress.addTotal(files, bytes);
    ASSERT_TRUE(copyDir(dir.text("src"), dir.text("dst"), options).ok());
    progress.finish();
    ASSERT_FALSE(reports.empty());
    const auto& last = reports.back();
    EXPECT_EQ(last.filesDone, 2u);
    EXPECT_EQ(last.filesTotal, 2u);
    EXPECT_EQ(last.bytesDone, 1002u);
    EXPECT_EQ(last.bytesTotal, 1002u);
}

}  // namespace
}  // namespace borvant::backup
