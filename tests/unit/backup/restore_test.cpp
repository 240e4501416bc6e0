// PerformRestore and its checks on real folder trees; runs natively and under Wine.
#include "backup/restore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "backup/work_slot.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::native;
using testing::TempFolder;
using testing::treeOf;
using Tree = std::map<std::string, std::string>;
using tdx::ProcessListServices;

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
    EXPECT_EQ(testing::recordedTreeOf(testing::pathOf(archive())),
              (Tree{{"Borvant恢复记录.txt", "(record)"}, {"T0002/", ""}, {"T0002/pad/", ""},
                    {"T0002/pad/a.sp", "old a"}, {"T0002/pad/old-only.sp", "old only"}}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().filesDone, 2u);  // the two restored; the old item is renamed
    EXPECT_EQ(reports.back().filesTotal, 2u);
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
    EXPECT_EQ(testing::recordedTreeOf(testing::pathOf(archive())), (Tree{{"Borvant恢复记录.txt", "(record)"}}));
}

TEST_F(Restore, NothingRestoredLeavesAnEmptyArchiveAndNoSetUp) {
    auto report = PerformRestore(source, target, {"../T0002/tpool/", "../funcs/", "../"}, services());
    ASSERT_TRUE(report.ok()) << report.error();
    auto lines = linesOf(report.value());
    ASSERT_EQ(lines.size(), 6u);  // "../" normalises to nothing and gives no line
    EXPECT_EQ(lines[5], "没有成功恢复任何内容。");
    EXPECT_TRUE(std::filesystem::is_directory(testing::pathOf(archive())));
    EXPECT_EQ(testing::recordedTreeOf(testing::pathOf(archive())), (Tree{{"Borvant恢复记录.txt", "(record)"}}));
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
    EXPECT_EQ(testing::readFile(testing::pathOf(archive()) / "T0002/pad/a.sp"), "old a");
    EXPECT_EQ(testing::readFile(testing::pathOf(archive() + "-2") / "T0002/pad/a.sp"), "backed-up a");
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
    if (!std::filesystem::exists(testing::pathOf(upper)))
        std::filesystem::create_directory_symlink(root / "tdx_new", testing::pathOf(upper));
    const std::string sameAsTarget[] = {upper, target + native("/"), "  " + target + " "};
    for (const auto& other : sameAsTarget) {
        EXPECT_EQ(ValidateRestorePaths(other, target), "数据源和目标位置相同，请修正位置！") << other;
        auto refused = PerformRestore(other, target, {"../connect.cfg"}, services());
        ASSERT_FALSE(refused.ok()) << other;
        EXPECT_EQ(refused.error(), "恢复来源目录与目标目录不能相同");
    }
    EXPECT_FALSE(std::filesystem::exists(testing::pathOf(archive())));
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
    EXPECT_FALSE(std::filesystem::exists(testing::pathOf(archive())));
}

TEST_F(Restore, ASourceInsideOrHoldingATargetItemIsRefusedBeforeAnythingIsTouched) {
    // A backup kept in the target's own tool folder, restored with that folder chosen: the
    // target's item would be archived and removed first, taking the backup with it.
    testing::makeTree(root / "tdx_new", {{"Borvant工具/Borvant.exe", "old tool"},
                                         {"Borvant工具/备份/tdx_1014-1507/Borvant工具/Borvant.exe", "new tool"},
                                         {"Borvant工具/备份/tdx_1014-1507/T0002/pad/a.sp", "backed-up a"}});
    std::string inside = root.text("tdx_new/Borvant工具/备份/tdx_1014-1507");
    const std::vector<std::string> items = {"../T0002/pad/", "../Borvant工具/"};
    Tree before = treeOf(root / "tdx_new");

    auto refused = PerformRestore(inside, target, items, services());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(linesOf(refused.error()),
              (std::vector<std::string>{
                  "拒绝恢复 " + native("Borvant工具/") + "：数据来源就在目标的这一项之内，替换它会把数据来源本身移进存档",
                  "恢复已取消，没有改动任何文件。请把备份移到别处，或不选上述项目。"}));
    EXPECT_EQ(treeOf(root / "tdx_new"), before);  // not even an archive folder
    EXPECT_EQ(ValidateRestorePaths(inside, target, items),
              "数据来源与目标里的以下项目重叠，不能恢复：<br />" + native("Borvant工具/") +
                  "：数据来源就在目标的这一项之内，替换它会把数据来源本身移进存档<br />"
                  "请把备份移到别处，或不选这些项目。");
    EXPECT_EQ(ValidateRestorePaths(inside, target), "");  // the check without items, as before

    // Without that item the same source is fine.
    EXPECT_EQ(ValidateRestorePaths(inside, target, {"../T0002/pad/"}), "");
    auto restored = PerformRestore(inside, target, {"../T0002/pad/"}, services());
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(testing::readFile(root / "tdx_new/T0002/pad/a.sp"), "backed-up a");

    // A target that lies inside the source does not overlap any item by that alone: the
    // source's T0002\pad is not the target's.
    testing::makeTree(root / "outer", {{"T0002/pad/a.sp", "outer a"}, {"tdx/TdxW.exe", "MZ"},
                                       {"tdx/T0002/pad/a.sp", "inner a"}});
    EXPECT_EQ(ValidateRestorePaths(root.text("outer"), root.text("outer/tdx"), {"../T0002/pad/"}), "");
    auto nested = PerformRestore(root.text("outer"), root.text("outer/tdx"), {"../T0002/pad/"}, services());
    ASSERT_TRUE(nested.ok()) << nested.error();
    EXPECT_EQ(testing::readFile(root / "outer/tdx/T0002/pad/a.sp"), "outer a");
    EXPECT_EQ(testing::readFile(root / "outer/T0002/pad/a.sp"), "outer a");

    // An item whose place in the target lies inside its own source: the copy would meet itself.
    testing::makeTree(root / "self", {{"tdx/T0002/TdxW.exe", "MZ"}, {"tdx/T0002/T0002/x", "x"},
                                      {"tdx/T0002/T0002/T0002/y", "y"}});
    auto meeting = itemsOverlappingSource(root.text("self/tdx"), root.text("self/tdx/T0002"), {"../T0002/"});
    ASSERT_EQ(meeting.size(), 1u);
    EXPECT_EQ(meeting[0].reason, "目标的这一项位于数据来源的同一项之内，复制会遇到自己的输出");
}

TEST(RestoreOverlap, LiesWithin) {
    TempFolder root;
    testing::makeTree(root.path(), {{"a/b/c/", ""}, {"ab/", ""}});
    EXPECT_TRUE(liesWithin(root.text("a/b/c"), root.text("a/b")));
    EXPECT_TRUE(liesWithin(root.text("a/b"), root.text("a/b")));
    EXPECT_TRUE(liesWithin(root.text("a/b/c/not-yet-there"), root.text("a")));
    EXPECT_FALSE(liesWithin(root.text("ab"), root.text("a")));  // a name that only begins alike
    EXPECT_FALSE(liesWithin(root.text("a"), root.text("a/b")));
    EXPECT_TRUE(liesWithin(root.text("A/B/c"), root.text("a/b")));  // letter case ignored
}

// The rule the restore asks before it starts, as the cases below name it.
bool tdxRunsIn(const std::string& directory, const tdx::ProcessListServices& processes) {
    return tdx::Installation(directory).tdxRunsFromDirectory(processes);
}

TEST(TdxRunning, OnlyATdxWExeOfThatDirectoryCounts) {
    TempFolder root;
    testing::makeTree(root.path(), {{"tdx/TdxW.exe", "MZ"}, {"tdx/T0002/", ""}, {"tdx2/TdxW.exe", "MZ"}});
    struct Case {
        const char* what;
        std::string imageName;
        Result<std::string> imagePath;
        bool running;
    };
    const Case cases[] = {
        {"its own TdxW.exe", "TdxW.exe", root.text("tdx/TdxW.exe"), true},
        {"other letter case", "TDXW.EXE", root.text("TDX/tdxw.exe"), true},
        {"another Tdx", "TdxW.exe", root.text("tdx2/TdxW.exe"), false},
        {"another program in the folder", "other.exe", root.text("tdx/other.exe"), false},
        {"a path that cannot be read", "TdxW.exe", fail("Access is denied."), false},
    };
    for (const auto& c : cases) {
        ProcessListServices processes{[&] { return std::vector<platform::RunningProcess>{{42, c.imageName}}; },
                                      [&](platform::ProcessId) { return c.imagePath; }};
        EXPECT_EQ(tdxRunsIn(root.text("tdx"), processes), c.running) << c.what;
        EXPECT_EQ(restoreTdxRunningQuestion(root.text("tdx"), processes).has_value(), c.running) << c.what;
    }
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

TEST(WorkSlot, QuittingStopsTheRunningWorkAndWaitsForItsEnd) {
    WorkSlot slot;
    EXPECT_TRUE(slot.stopAndWait(std::chrono::milliseconds(0)));  // nothing runs
    auto hold = slot.take();
    ASSERT_TRUE(hold.ok());
    std::atomic<bool> sawStop{false};
    std::thread work([&slot, &sawStop, held = std::move(hold.value())]() mutable {
        // The work looks at the flag before each file, as the copies do.
        while (!slot.stopFlag()->load()) std::this_thread::yield();
        sawStop = true;
        auto ended = std::move(held);
    });
    EXPECT_TRUE(slot.stopAndWait(std::chrono::seconds(30)));
    EXPECT_TRUE(sawStop.load());
    EXPECT_FALSE(slot.busy());
    work.join();
    EXPECT_FALSE(slot.requestStop());  // nothing left to stop
}

}  // namespace
}  // namespace borvant::backup
