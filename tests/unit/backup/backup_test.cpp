// PerformBackup on real Tdx folder trees; runs natively and under Wine.
#include "backup/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "backup/backup_record.h"
#include "platform/files/content_hash.h"

#include "backup/item_path.h"
#include "tdx/installation.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::treeOf;
using Tree = std::map<std::string, std::string>;

// The item list of the backup tab with its default selection.
const std::vector<std::pair<std::string, bool>> backupList = {
    {"../T0002/pad/", true},          {"../T0002/blocknew/", true},
    {"../T0002/lc/", true},           {"../T0002/signals/", true},
    {"../T0002/mark.dat", true},      {"../T0002/diary/", true},
    {"../T0002/wt_data/", true},      {"../T0002/lc_data/", false},
    {"../T0002/tpool/", false},       {"../T0002/tmp/", false},
    {"../T0002/note/", false},        {"../T0002/PriGS.dat", true},
    {"../T0002/PriLoc.dat", true},    {"../T0002/PriPack.dat", true},
    {"../T0002/fastxginfo.dat", true}, {"../T0002/aistockinfo.dat", true},
    {"../T0002/diycol.dat", true},    {"../T0002/col_width.dat", true},
    {"../T0002/tdxline.dat", true},   {"../T0002/col_cfgwarn.dat", true},
    {"../T0002/col_tjexwarn.dat", true}, {"../T0002/col_tlwarn.dat", false},
    {"../connect.cfg", true},         {"../embui.dai", true},
    {"../RibbonBar.dax", true},       {"../RibbonBarS.dax", true},
    {"../Padbar.dax", true},          {"../OutLookBar.dax", true},
    {"../Borvant工具/", true},        {"../funcs/", true},
    {"../T0002/scheme.dat", true},    {"../T0002/user.ini", true},
    {"../T0002/gridtab.dat", true},
};

std::vector<std::string> defaultItems() {
    std::vector<std::string> items;
    for (const auto& [path, selected] : backupList)
        if (selected) items.push_back(path);
    return items;
}

// A Tdx installation with some of the user data the list names, some it does not.
const Tree tdxTree = {
    {"TdxW.exe", "MZ tdx"},
    {"connect.cfg", "[cfg]"},
    {"funcs/a.fun", "func a"},
    {"funcs/sub/b.fun", "func b"},
    {"T0002/pad/自选.sp", "pad 1"},
    {"T0002/pad/more/x.sp", "pad 2"},
    {"T0002/mark.dat", "marks"},
    {"T0002/user.ini", "[user]"},
    {"T0002/blocknew/", ""},
    {"T0002/tpool/not-default.dat", "pool"},
    {"T0002/hq_cache/big.dat", "not a backup item"},
    {"Borvant工具/Borvant.exe", "MZ tool"},
};

class Backup : public ::testing::Test {
protected:
    void SetUp() override { testing::makeTree(root / "new_tdx", tdxTree); }

    BackupServices services() {
        BackupServices s;
        s.toolFolder = root.text("new_tdx/Borvant工具");
        s.tdxPath = [folder = s.toolFolder] { return tdx::GetTdxPath(folder); };
        s.localNow = [] {
            std::tm t{};
            t.tm_year = 126, t.tm_mon = 1, t.tm_mday = 3, t.tm_hour = 9, t.tm_min = 5;
            return t;
        };
        s.log = [this](const std::string& line) { log.push_back(line); };
        s.progress = [this](const ProgressFigures& f) { reports.push_back(f); };
        return s;
    }

    std::size_t logLinesStartingWith(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& line : log) n += line.starts_with(prefix);
        return n;
    }

    TempFolder root;
    std::vector<std::string> log;
    std::vector<ProgressFigures> reports;
};

TEST_F(Backup, DefaultSelectionMirrorsTheTdxDirectory) {
    auto made = PerformBackup(root.text("home/Documents"), defaultItems(), services());
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made.value().folder, root.text("home/Documents/new_tdx_0203-0905"));
    EXPECT_EQ(testing::recordedTreeOf(testing::pathOf(made.value().folder)),
              (Tree{{"connect.cfg", "[cfg]"},
                    {backupMarkName, "(record)"},
                    {"funcs/", ""},
                    {"funcs/a.fun", "func a"},
                    {"funcs/sub/", ""},
                    {"funcs/sub/b.fun", "func b"},
                    {"T0002/", ""},
                    {"T0002/pad/", ""},
                    {"T0002/pad/自选.sp", "pad 1"},
                    {"T0002/pad/more/", ""},
                    {"T0002/pad/more/x.sp", "pad 2"},
                    {"T0002/mark.dat", "marks"},
                    {"T0002/user.ini", "[user]"},
                    {"T0002/blocknew/", ""},
                    {"Borvant工具/", ""},
                    {"Borvant工具/Borvant.exe", "MZ tool"}}));
    // The record, written last, lists every file copied with its size and content hash.
    auto record = readBackupRecord(made.value().folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, BackupRecord::State::finished);
    EXPECT_EQ(record->files.size(), 8u);
    platform::ContentHash marks;
    marks.add("marks", 5);
    std::string marksHash = marks.hex();
    EXPECT_TRUE(std::any_of(record->files.begin(), record->files.end(), [&](const RecordedFile& f) {
        return f.path == "T0002/mark.dat" && f.size == 5 && f.sha256 == marksHash;
    }));
    // Every default item this Tdx lacks is skipped with its own log line.
    EXPECT_EQ(logLinesStartingWith("跳过备份 "), defaultItems().size() - 7);
    EXPECT_EQ(log.size(), defaultItems().size() - 7);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().filesDone, 8u);
    EXPECT_EQ(reports.back().filesTotal, 8u);
    EXPECT_EQ(reports.back().bytesDone, reports.back().bytesTotal);
}

TEST_F(Backup, AMissingItemIsSkippedWithItsLogLine) {
    auto made = PerformBackup(root.text("bk"), {"../T0002/diary/", "../T0002/mark.dat"}, services());
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("跳过备份 ../T0002/diary/: ")) << log[0];
    EXPECT_NE(log[0].find("diary"), std::string::npos);
    EXPECT_EQ(testing::recordedTreeOf(testing::pathOf(made.value().folder)),
              (Tree{{backupMarkName, "(record)"}, {"T0002/", ""}, {"T0002/mark.dat", "marks"}}));
}

TEST_F(Backup, ForwardAndBackslashItemsLandInTheSamePlace) {
    for (std::string item : {"../T0002/pad/", "..\\T0002\\pad\\"}) {
        TempFolder out;
        auto made = PerformBackup(out.text("bk"), {item}, services());
        ASSERT_TRUE(made.ok()) << made.error();
        EXPECT_EQ(testing::recordedTreeOf(testing::pathOf(made.value().folder)),
                  (Tree{{backupMarkName, "(record)"},
                        {"T0002/", ""},
                        {"T0002/pad/", ""},
                        {"T0002/pad/自选.sp", "pad 1"},
                        {"T0002/pad/more/", ""},
                        {"T0002/pad/more/x.sp", "pad 2"}}))
            << item;
    }
}

TEST_F(Backup, ItemsLeavingTheTdxDirectoryAreRefused) {
    testing::writeFile(root / "outside.txt", "not Tdx data");
    auto made = PerformBackup(root.text("deep/bk"), {"../../outside.txt", "../", "../connect.cfg"},
                              services());
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(testing::recordedTreeOf(root / "deep"),
              (Tree{{"bk/", ""},
                    {"bk/new_tdx_0203-0905/", ""},
                    {std::string("bk/new_tdx_0203-0905/") + backupMarkName, "(record)"},
                    {"bk/new_tdx_0203-0905/connect.cfg", "[cfg]"}}));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].starts_with("跳过备份 ../../outside.txt: ")) << log[0];
    EXPECT_TRUE(log[1].starts_with("跳过备份 ../: ")) << log[1];
}

TEST_F(Backup, ABackupInsideASourceFolderLeavesItselfOut) {
    // The backup path lies inside the tool's own folder, which is one of the items.
    auto made = PerformBackup(root.text("new_tdx/Borvant工具/backups"), {"../Borvant工具/"}, services());
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(testing::recordedTreeOf(testing::pathOf(made.value().folder)),
              (Tree{{backupMarkName, "(record)"}, {"Borvant工具/", ""},
                    {"Borvant工具/Borvant.exe", "MZ tool"}, {"Borvant工具/backups/", ""}}));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(made.value().failures.empty());
}

TEST_F(Backup, LaterBackupsLeaveEveryEarlierBackupOut) {
    // Backups kept in the tool's folder, as the backup tab allows: each later one would
    // otherwise carry all earlier ones.
    std::string place = root.text("new_tdx/Borvant工具/备份");
    auto at = [this](int minute) {
        auto s = services();
        s.localNow = [minute] {
            std::tm t{};
            t.tm_year = 126, t.tm_mon = 1, t.tm_mday = 3, t.tm_hour = 9, t.tm_min = minute;
            return t;
        };
        return s;
    };
    ASSERT_TRUE(PerformBackup(place, {"../Borvant工具/"}, at(5)).ok());
    ASSERT_TRUE(PerformBackup(place, {"../Borvant工具/"}, at(6)).ok());
    // An earlier backup moved elsewhere inside the tool folder is still known by its mark.
    std::filesystem::rename(root / "new_tdx/Borvant工具/备份/new_tdx_0203-0905",
                            root / "new_tdx/Borvant工具/moved");
    auto third = PerformBackup(place, {"../Borvant工具/"}, at(7));
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_EQ(testing::recordedTreeOf(testing::pathOf(third.value().folder)),
              (Tree{{backupMarkName, "(record)"}, {"Borvant工具/", ""},
                    {"Borvant工具/Borvant.exe", "MZ tool"}, {"Borvant工具/备份/", ""}}));
    EXPECT_TRUE(third.value().failures.empty());
}

TEST_F(Backup, AFailingFileDoesNotStopItsFolderAndIsReported) {
    // A folder where the backup needs to write a file makes that one file fail.
    testing::makeTree(root / "new_tdx/T0002/pad", {{"b.sp", "pad b"}, {"c.sp", "pad c"}});
    std::filesystem::create_directories(root / "bk/new_tdx_0203-0905/T0002/pad/b.sp/in-the-way");
    testing::makeTree(root / "bk/new_tdx_0203-0905", {{"T0002/mark.dat/in-the-way", ""}});
    auto made = PerformBackup(root.text("bk"), {"../T0002/pad/", "../T0002/mark.dat", "../connect.cfg"},
                              services());
    ASSERT_TRUE(made.ok()) << made.error();
    auto backedUp = treeOf(testing::pathOf(made.value().folder));
    EXPECT_EQ(backedUp["T0002/pad/c.sp"], "pad c");  // after the failing entry, in name order
    EXPECT_EQ(backedUp["T0002/pad/more/x.sp"], "pad 2");
    EXPECT_EQ(backedUp["connect.cfg"], "[cfg]");
    ASSERT_EQ(made.value().failures.size(), 2u);
    EXPECT_EQ(made.value().failures[0].path, root.text("new_tdx/T0002/pad/b.sp"));
    EXPECT_EQ(made.value().failures[1].path, root.text("new_tdx/T0002/mark.dat"));

    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        out.push_back(text.substr(start));
        return out;
    };
    auto report = lines(backupFailureReport(made.value(), root.text("new_tdx")));
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0], "备份未完成：有 2 个文件或文件夹未能备份，其余内容已保存到: " + made.value().folder);
    EXPECT_TRUE(report[1].starts_with("未能备份 " + testing::textOf(testing::pathOf("T0002/pad/b.sp").make_preferred()) + "："))
        << report[1];
    EXPECT_NE(report[1].find("b.sp", report[1].find("：")), std::string::npos) << report[1];
    EXPECT_EQ(report[0].find("成功"), std::string::npos);
    EXPECT_TRUE(backupFailureReport({made.value().folder, {}}, root.text("new_tdx")).empty());
}

TEST(BackupReport, ListsAtMostTwentyFailuresAndTheTotal) {
    BackupResult result{"bk", {}};
    for (int i = 0; i < 23; ++i)
        result.failures.push_back({"f" + std::to_string(i), "write: No space left on device"});
    std::string report = backupFailureReport(result, "tdx");
    EXPECT_TRUE(report.starts_with("备份未完成：有 23 个文件或文件夹未能备份"));
    EXPECT_NE(report.find("未能备份 f19：write: No space left on device\n……另有 3 项未列出"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("f20"), std::string::npos);
}

TEST_F(Backup, TwoBackupsInOneMinuteShareTheFolder) {
    auto first = PerformBackup(root.text("bk"), {"../T0002/mark.dat"}, services());
    testing::writeFile(root / "new_tdx/T0002/mark.dat", "changed");
    auto second = PerformBackup(root.text("bk"), {"../T0002/mark.dat"}, services());
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.value().folder, second.value().folder);
    EXPECT_EQ(readFile(testing::pathOf(second.value().folder) / "T0002" / "mark.dat"), "changed");
}

// The folder's record lists what the folder holds: a second backup of the same minute with
// fewer items keeps the first one's other files in it, and its own files as it wrote them.
TEST_F(Backup, ASecondBackupOfTheMinuteKeepsTheFirstOnesFilesInTheRecord) {
    auto first = PerformBackup(root.text("bk"), {"../T0002/mark.dat", "../T0002/pad/"}, services());
    ASSERT_TRUE(first.ok());
    testing::writeFile(root / "new_tdx/T0002/mark.dat", "changed");
    auto second = PerformBackup(root.text("bk"), {"../T0002/mark.dat"}, services());
    ASSERT_TRUE(second.ok());
    auto record = readBackupRecord(second.value().folder);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->state, BackupRecord::State::finished);
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& file : record->files) sizes[file.path] = file.size;
    EXPECT_EQ(sizes["T0002/mark.dat"], std::string("changed").size());
    const auto folder = testing::pathOf(second.value().folder);
    std::size_t padFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "T0002" / "pad"))
        if (entry.is_regular_file()) {
            ++padFiles;
            EXPECT_TRUE(sizes.contains(std::filesystem::relative(entry.path(), folder).generic_string())) << entry.path();
        }
    EXPECT_EQ(padFiles, 2u);
}

TEST_F(Backup, FailuresBeforeCopying) {
    auto empty = PerformBackup("", defaultItems(), services());
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "请先选择备份保存路径");

    auto notInTdx = services();
    notInTdx.toolFolder = root.text("new_tdx/T0002/pad");  // a folder whose parent is no Tdx
    notInTdx.tdxPath = [folder = notInTdx.toolFolder] { return tdx::GetTdxPath(folder); };
    auto wrongPlace = PerformBackup(root.text("bk"), defaultItems(), notInTdx);
    ASSERT_FALSE(wrongPlace.ok());
    EXPECT_EQ(wrongPlace.error(), tdx::wrongPlaceText);
    EXPECT_FALSE(std::filesystem::exists(root / "bk"));

    testing::writeFile(root / "a-file", "x");
    auto blocked = PerformBackup(root.text("a-file"), defaultItems(), services());
    ASSERT_FALSE(blocked.ok());
    EXPECT_TRUE(blocked.error().starts_with("创建备份文件夹失败: ")) << blocked.error();
    EXPECT_EQ(readFile(root / "a-file"), "x");
}

TEST(BackupText, FolderNameAndDefaultPath) {
    std::tm t{};
    t.tm_year = 125, t.tm_mon = 9, t.tm_mday = 14, t.tm_hour = 15, t.tm_min = 7;
    EXPECT_EQ(backupFolderName("new_tdx", t), "new_tdx_1014-1507");
    // The folder itself comes from the system (platform/known_folders); one it cannot name
    // leaves the field empty rather than failing the page's call.
    EXPECT_EQ(GetDefaultBackupPath(fail("无法确定文档文件夹")), "");
}

TEST(ItemPath, RestorePlacesAndBackupPlaces) {
    const char sep = testing::fs::path::preferred_separator == L'\\' ? '\\' : '/';
    auto native = [sep](std::string s) {
        for (char& c : s)
            if (c == '/') c = sep;
        return s;
    };
    struct Case {
        const char* item;
        std::string restorePlace;
        std::string backupPlace;
        bool inside;
    };
    const Case cases[] = {
        {"../T0002/pad/", native("T0002/pad/"), native("T0002/pad/"), true},
        {"../connect.cfg", "connect.cfg", "connect.cfg", true},
        {"../Borvant工具/", native("Borvant工具/"), native("Borvant工具/"), true},
        {"  ..\\T0002\\mark.dat \t", native("T0002/mark.dat"), "", true},
        {"../../../T0002/x", native("T0002/x"), native("../../T0002/x"), true},
        {"../", "", "", false},
        {"../.", ".", ".", false},
        {"../T0002/../..", native("T0002/../.."), native("T0002/../.."), false},
        {"\u3000../x\u3000", "x", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeRestorePath(c.item), c.restorePlace) << c.item;
        if (!c.backupPlace.empty()) {
            EXPECT_EQ(backupPlaceOf(c.item), c.backupPlace) << c.item;
        }
        EXPECT_EQ(staysInside(c.restorePlace), c.inside) << c.item;
    }
    EXPECT_FALSE(staysInside(backupPlaceOf("../../outside.txt")));
}

}  // namespace
}  // namespace borvant::backup
