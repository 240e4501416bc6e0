// PerformRestore and its checks on real folder trees; runs natively and under Wine.
#include "backup/restore.h"

#include <gtest/gtest.h>

#include "backup/work_slot.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::TempFolder;
using testing::treeOf;
using Tree = std::map<std::string, std::string>;

std::string native(std::string s) {
    if (testing::fs::path::preferred_separator == L'\\')
        for (char& c : s)
            if (c == '/') c = '\\';
    return s;
}

std::vector<std::string> linesOf(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = report.find('\n', start);
        lines.push_back(report.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        testing::makeTree(root / "bk/new_tdx_1014-1507",
                          {{"T0002/pad/a.sp", "backed-up a"}, {"T0002/pad/sub/b.sp", "backed-up b"},
                           {"T0002/mark.dat", "backed-up marks"}, {"connect.cfg", "new cfg"}});
        testing::makeTree(root / "tdx_new",
                          {{"TdxW.exe", "MZ"}, {"T0002/pad/a.sp", "old a"},
                           {"T0002/pad/old-only.sp", "old only"}, {"T0002/user.ini", "[u]"}});
        source = root.text("bk/new_tdx_1014-1507");
        target = root.text("tdx_new");
    }

    RestoreServices services() {
        RestoreServices s;
        s.localNow = [] {
            std::tm t{};
            t.tm_year = 125, t.tm_mon = 9, t.tm_mday = 14, t.tm_hour = 15, t.tm_min = 7;
            return t;
        };
        s.progress = [this](const ProgressFigures& f) { reports.push_back(f); };
        s.setUp = [this](const std::string& folder, std::vector<std::string>& report) {
            setUpFor.push_back(folder);
            report.push_back("set-up line");
        };
        return s;
    }

    std::string archive() const { return native(target + "/_存档.251014-1507"); }

    TempFolder root;
    std::string source, target;
    std::vector<ProgressFigures> reports;
    std::vector<std::string> setUpFor;
};

TEST_F(Restore, TheWorkedExampleReportLineForLine) {
    auto report = PerformRestore(source, target, {"../T0002/pad/", "../T0002/tpool/"}, services());
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(linesOf(report.value()),
              (std::vector<std::string>{
                  "恢复来源: " + source,
                  "恢复目标: " + target,
                  "目标存档: " + archive(),
                  "已恢复 " + native("T0002/pad/"),
                  "跳过 " + native("T0002/tpool/") + "：来源不存在",
                  "恢复完成，共处理 1 项。",
                  "set-up line",
              }));
    EXPECT_EQ(setUpFor, std::vector<std::string>{target});
    // The restored folder holds exactly the source's content; the old one is in the archive.
    EXPECT_EQ(treeOf(root / "tdx_new/T0002/pad"),
              (Tree{{"a.sp", "backed-up a"}, {"sub/", ""}, {"sub/b.sp", "backed-up b"}}));
    EXPECT_EQ(treeOf(testing::fsPath(archive())),
              (Tree{{"T0002/", ""}, {"T0002/pad/", ""}, {"T0002/pad/a.sp", "old a"},
                    {"T0002/pad/old-only.sp", "old only"}}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().filesDone, 4u);  // two archived, two restored
    EXPECT_EQ(reports.back().filesTotal, 4u);
}

TEST_F(Restore, AnItemMissingInTheTargetIsCopiedWithoutArchive) {
    auto report = PerformRestore(source, target, {"../connect.cfg", "../T0002/mark.dat"}, services());
    ASSERT_TRUE(report.ok()) << report.error();
    auto lines = linesOf(report.value());
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "已恢复 connect.cfg");
    EXPECT_EQ(lines[4], "已恢复 " + native("T0002/mark.dat"));
    EXPECT_EQ(lines[5], "恢复完成，共处理 2 项。");
    EXPECT_EQ(testing::readFile(root / "tdx_new/connect.cfg"), "new cfg");
    EXPECT_TRUE(treeOf(testing::fsPath(archive())).empty());
}

TEST_F(Restore, NothingRestoredLeavesAnEmptyArchiveAndNoSetUp) {
    auto report = PerformRestore(source, target, {"../T0002/tpool/", "../funcs/", "../"}, services());
    ASSERT_TRUE(report.ok()) << report.error();
    auto lines = linesOf(report.value());
    ASSERT_EQ(lines.size(), 6u);  // "../" normalises to nothing and gives no line
    EXPECT_EQ(lines[5], "没有成功恢复任何内容。");
    EXPECT_TRUE(std::filesystem::is_directory(testing::fsPath(archive())));
    EXPECT_TRUE(treeOf(testing::fsPath(archive())).empty());
    EXPECT_TRUE(setUpFor.empty());
}

TEST_F(Restore, ItemsNamingTheTargetItselfOrAboveAreRefused) {
    auto report = PerformRestore(source, target, {"../.", "../T0002/../..", "../connect.cfg"}, services());
    ASSERT_TRUE(report.ok()) << report.error();
    auto lines = linesOf(report.value());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3], "跳过 .：路径不在通达信目录之内");
    EXPECT_EQ(lines[4], "跳过 " + native("T0002/../..") + "：路径不在通达信目录之内");
    EXPECT_EQ(lines[5], "已恢复 connect.cfg");
    EXPECT_TRUE(std::filesystem::exists(root / "tdx_new/TdxW.exe"));
    EXPECT_TRUE(std::filesystem::exists(root / "tdx_new/T0002/pad/old-only.sp"));
}

TEST_F(Restore, ASecondRestoreInTheSameMinuteKeepsTheFirstArchive) {
    ASSERT_TRUE(PerformRestore(source, target, {"../T0002/pad/"}, services()).ok());
    auto second = PerformRestore(source, target, {"../T0002/pad/"}, services());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(linesOf(second.value())[2], "目标存档: " + archive() + "-2");
    EXPECT_EQ(testing::readFile(testing::fsPath(archive()) / "T0002/pad/a.sp"), "old a");
    EXPECT_EQ(testing::readFile(testing::fsPath(archive() + "-2") / "T0002/pad/a.sp"), "backed-up a");
}

TEST_F(Restore, AnEmptySourceFolder) {
    std::filesystem::create_directories(root / "empty");
    EXPECT_EQ(ValidateRestorePaths(root.text("empty"), target), "数据来源位置没有数据，请重新选择！");
    auto report = PerformRestore(root.text("empty"), target, {"../T0002/pad/", "../connect.cfg"}, services());
    ASSERT_TRUE(report.ok()) << report.error();
    auto lines = linesOf(report.value());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "跳过 " + native("T0002/pad/") + "：来源不存在");
    EXPECT_EQ(lines[4], "跳过 connect.cfg：来源不存在");
}

TEST_F(Restore, TheSamePathInOtherLetterCaseOrWithATrailingSeparator) {
    std::string upper = root.text("TDX_NEW");
    // On a file system that tells letter case apart, the other spelling is a link.
    if (!std::filesystem::exists(testing::fsPath(upper)))
        std::filesystem::create_directory_symlink(root / "tdx_new", testing::fsPath(upper));
    const std::string sameAsTarget[] = {upper, target + native("/"), "  " + target + " "};
    for (const auto& other : sameAsTarget) {
        EXPECT_EQ(ValidateRestorePaths(other, target), "数据源和目标位置相同，请修正位置！") << other;
        auto refused = PerformRestore(other, target, {"../connect.cfg"}, services());
        ASSERT_FALSE(refused.ok()) << other;
        EXPECT_EQ(refused.error(), "恢复来源目录与目标目录不能相同");
    }
    EXPECT_FALSE(std::filesystem::exists(testing::fsPath(archive())));
}

TEST_F(Restore, TargetChecks) {
    testing::makeTree(root / "lower", {{"tdxw.exe", "MZ"}, {"t0002/", ""}});
    testing::makeTree(root / "no-data", {{"TDXW.EXE", "MZ"}});
    const std::string longMessage =
        "恢复失败：<br />所选的目标文件夹里没有找到通达信主程序！<br />请选择通达信软件安装目录，"
        "<br />不要选备份文件夹也不要选T0002目录。";
    struct Case {
        std::string target;
        std::string validation;  // of ValidateRestorePaths
        std::string failure;     // of PerformRestore
    };
    const Case cases[] = {
        {root.text("lower"), "", "目标目录不是有效的通达信目录"},
        {root.text("no-data"), "", "目标目录不是有效的通达信目录"},
        {root.text("tdx_new/T0002"), longMessage, longMessage},
        {root.text("nowhere"), longMessage, longMessage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidateRestorePaths(source, c.target), c.validation) << c.target;
        auto refused = PerformRestore(source, c.target, {"../connect.cfg"}, services());
        ASSERT_FALSE(refused.ok()) << c.target;
        EXPECT_EQ(refused.error(), c.failure) << c.target;
    }
    EXPECT_TRUE(containsTdxExecutable(root.text("lower")));
    EXPECT_FALSE(containsTdxExecutable(root.text("tdx_new/T0002")));
    EXPECT_EQ(ValidateRestorePaths(source, target), "");
}

TEST_F(Restore, InputFailures) {
    struct Case {
        std::string source, target;
        std::vector<std::string> items;
        std::string failure;
    };
    testing::writeFile(root / "a-file", "x");
    const Case cases[] = {
        {" \t", target, {"../connect.cfg"}, "请先选择恢复来源目录"},
        {source, "", {"../connect.cfg"}, "请先选择要导入的目标版本通达信"},
        {source, target, {}, "请至少选择一个恢复内容"},
        {root.text("missing"), target, {"../connect.cfg"}, "恢复来源目录无效"},
        {root.text("a-file"), target, {"../connect.cfg"}, "恢复来源目录无效"},
    };
    for (const auto& c : cases) {
        auto refused = PerformRestore(c.source, c.target, c.items, services());
        ASSERT_FALSE(refused.ok()) << c.failure;
        EXPECT_EQ(refused.error(), c.failure);
    }
    EXPECT_EQ(ValidateRestorePaths("", target), "");
    EXPECT_EQ(ValidateRestorePaths(source, "  "), "");
    EXPECT_FALSE(std::filesystem::exists(testing::fsPath(archive())));
}

TEST(RestoreText, ArchiveNameAndDefaultTarget) {
    std::tm t{};
    t.tm_year = 125, t.tm_mon = 9, t.tm_mday = 14, t.tm_hour = 15, t.tm_min = 7;
    EXPECT_EQ(archiveFolderName(t), "_存档.251014-1507");
    EXPECT_EQ(GetDefaultRestoreTargetPath(Result<std::string>(fail("x"))), "");
    EXPECT_EQ(GetDefaultRestoreTargetPath(Result<std::string>(native("/tdx/new/T0002"))), native("/tdx/new"));
}

TEST(WorkSlot, ASecondStartWhileOneRunsIsRefused) {
    WorkSlot slot;
    {
        auto first = slot.take();
        ASSERT_TRUE(first.ok());
        auto second = slot.take();
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), busyText);
    }
    EXPECT_TRUE(slot.take().ok());
}

}  // namespace
}  // namespace borvant::backup
