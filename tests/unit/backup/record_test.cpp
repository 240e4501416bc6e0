// A backup's record against the restore that reads it, an unfinished backup, a stopped
// backup, and the undo of a restore; real folder trees, natively and under Wine.
#include <gtest/gtest.h>

#include <atomic>

#include "backup/backup.h"
#include "backup/backup_record.h"
#include "backup/restore.h"
#include "backup/restore_preview.h"
#include "backup/restore_record.h"
#include "backup/undo_restore.h"
#include "backup/unfinished_work.h"
#include "platform/files/content_hash.h"
#include "platform/files/files.h"
#include "tdx/installation.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::native;
using testing::TempFolder;
using testing::treeOf;
using Tree = std::map<std::string, std::string>;

// One hash over every path and content of a tree, as a single figure to compare.
std::string treeHash(const Tree& tree) {
    platform::ContentHash hash;
    for (const auto& [path, content] : tree) {
        hash.add(path.data(), path.size() + 1);
        hash.add(content.data(), content.size());
    }
    return hash.hex();
}

const std::vector<std::string> items = {"../T0002/pad/", "../T0002/mark.dat", "../connect.cfg"};

class Recorded : public ::testing::Test {
protected:
    void SetUp() override {
        testing::makeTree(root / "tdx", {{"TdxW.exe", "MZ"}, {"Borvant工具/Borvant.exe", "tool"},
                                         {"T0002/pad/a.sp", "new a"}, {"T0002/pad/sub/b.sp", "new b"},
                                         {"T0002/mark.dat", "new marks"}, {"connect.cfg", "new cfg"}});
        testing::makeTree(root / "target", {{"TdxW.exe", "MZ"}, {"T0002/pad/a.sp", "old a"},
                                            {"T0002/pad/old.sp", "only old"}, {"T0002/mark.dat", "old marks"},
                                            {"T0002/user.ini", "[u]"}});
        target = root.text("target");
    }

    BackupServices backupServices() {
        BackupServices s;
        s.toolFolder = root.text("tdx/Borvant工具");
        s.tdxPath = [folder = s.toolFolder] { return tdx::GetTdxPath(folder); };
        s.localNow = [] { return std::tm{}; };
        s.stop = &stop;
        return s;
    }

    RestoreServices restoreServices(bool confirmed = false) {
        RestoreServices s;
        s.localNow = [] { return std::tm{}; };
        s.unfinishedConfirmed = confirmed;
        return s;
    }

    std::string backUp() {
        auto made = PerformBackup(root.text("bk"), items, backupServices());
        EXPECT_TRUE(made.ok()) << made.error();
        return made.ok() ? made.value().folder : "";
    }

    TempFolder root;
    std::string target;
    std::atomic<bool> stop{false};
};

TEST_F(Recorded, ARecordIsReadBackAsWrittenWhateverThePathsHold) {
    BackupRecord record;
    record.state = BackupRecord::State::finished;
    record.files = {{"T0002/pad/自选 %1\t.sp", 5, "ab"}, {"connect.cfg", 0, "cd"}};
    record.failures = {{"T0002/x.dat", "open: 拒绝访问\r\nsecond line"}};
    auto back = parseBackupRecord(backupRecordText(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state, BackupRecord::State::finished);
    ASSERT_EQ(back->files.size(), 2u);
    EXPECT_EQ(back->files[0].path, "T0002/pad/自选 %1\t.sp");
    EXPECT_EQ(back->files[0].size, 5u);
    EXPECT_EQ(back->failures[0].reason, "open: 拒绝访问\r\nsecond line");
    // A record cut short is no finished backup; the mark of an earlier version is kept apart.
    std::string text = backupRecordText(record);
    EXPECT_EQ(parseBackupRecord(text.substr(0, text.size() - 10))->state, BackupRecord::State::unfinished);
    EXPECT_EQ(parseBackupRecord(backupMarkText)->state, BackupRecord::State::earlierVersion);
    EXPECT_FALSE(parseBackupRecord("some other file"));
}

TEST_F(Recorded, ARestoreChecksTheSourceAgainstItsRecordBeforeAnythingMoves) {
    std::string backup = backUp();
    Tree before = treeOf(root / "target");
    struct Case {
        const char* name;
        const char* file;
        const char* content;
        const char* said;
    } cases[] = {
        {"same size, other bytes", "T0002/pad/sub/b.sp", "NEW b", "T0002/pad/sub/b.sp：内容与备份记录不符"},
        {"another size", "T0002/mark.dat", "marks", "T0002/mark.dat：大小不符"},
        {"a file the record lacks", "T0002/pad/extra.sp", "x", "T0002/pad/extra.sp：备份记录中没有这个文件"},
    };
    for (const auto& c : cases) {
        std::string path = testing::textOf(testing::pathOf(backup) / testing::pathOf(c.file));
        std::string original = testing::readFile(testing::pathOf(path));
        testing::writeFile(testing::pathOf(path), c.content);
        auto refused = PerformRestore(backup, target, items, restoreServices());
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_NE(refused.error().find(c.said), std::string::npos) << c.name << ": " << refused.error();
        EXPECT_EQ(treeOf(root / "target"), before) << c.name << ": something moved";
        if (original.empty()) std::filesystem::remove(testing::pathOf(path));
        else testing::writeFile(testing::pathOf(path), original);
    }
    auto restored = PerformRestore(backup, target, items, restoreServices());
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(testing::readFile(root / "target/T0002/pad/sub/b.sp"), "new b");
}

TEST_F(Recorded, AStoppedBackupIsUnfinishedAndItsRestoreNeedsConsent) {
    stop = true;  // before the first file
    auto made = PerformBackup(root.text("bk"), items, backupServices());
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_TRUE(made.value().stopped);
    auto record = readBackupRecord(made.value().folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, BackupRecord::State::unfinished);

    // An unfinished backup with some files in it, as a kill leaves one.
    testing::makeTree(testing::pathOf(made.value().folder), {{"T0002/mark.dat", "new marks"}});
    Tree before = treeOf(root / "target");
    auto refused = PerformRestore(made.value().folder, target, items, restoreServices());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with(unfinishedBackupText)) << refused.error();
    EXPECT_EQ(treeOf(root / "target"), before);
    auto confirmed = PerformRestore(made.value().folder, target, items, restoreServices(true));
    ASSERT_TRUE(confirmed.ok()) << confirmed.error();
    EXPECT_EQ(testing::readFile(root / "target/T0002/mark.dat"), "new marks");
}

TEST_F(Recorded, UndoPutsTheTargetBackByteForByteAndRefusesAfterAChange) {
    std::string backup = backUp();
    Tree before = treeOf(root / "target");
    ASSERT_TRUE(PerformRestore(backup, target, items, restoreServices()).ok());
    ASSERT_NE(treeOf(root / "target"), before);

    // A restored file changed since: refused, the item named, nothing moved.
    testing::writeFile(root / "target/T0002/pad/a.sp", "edited after the restore");
    Tree edited = treeOf(root / "target");
    auto refused = UndoLastRestore(target);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find(native("T0002/pad/")), std::string::npos) << refused.error();
    EXPECT_EQ(refused.error().find("connect.cfg"), std::string::npos) << refused.error();
    EXPECT_EQ(treeOf(root / "target"), edited);

    testing::writeFile(root / "target/T0002/pad/a.sp", "new a");
    auto undone = UndoLastRestore(target);
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_NE(undone.value().find("已放回 " + native("T0002/pad/")), std::string::npos) << undone.value();
    EXPECT_NE(undone.value().find("已删除 connect.cfg"), std::string::npos) << undone.value();
    // Every byte as before the restore, and the archive folder gone with it.
    Tree after = treeOf(root / "target");
    EXPECT_EQ(treeHash(after), treeHash(before));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(UndoLastRestore(target).ok());  // nothing left to undo
}

// An edited record that names a place outside the target, or the target itself: the undo
// would move or delete it. The file outside is recorded with its real hash, so that only the
// check of the place stands between it and the undo.
TEST_F(Recorded, UndoRefusesARecordNamingAPlaceOutsideTheTarget) {
    std::string backup = backUp();
    ASSERT_TRUE(PerformRestore(backup, target, items, restoreServices()).ok());
    testing::writeFile(root / "outside/x", "not the target's");
    std::string archive = lastRestoreArchive(target);
    auto restored = readRestoreRecord(archive);
    ASSERT_TRUE(restored);
    std::string note = root.text("state/unfinished-work.txt");
    auto outsideFile = platform::hashFileContent(root.text("outside/x"));
    ASSERT_TRUE(outsideFile.ok());

    std::string outside = "不在目标位置之内。没有改动任何文件";
    struct Case {
        std::string rel, said;
    } cases[] = {
        {"..\\outside\\x", outside}, {"../outside/x", outside}, {"../../x", outside},
        {root.text("outside/x"), outside}, {native("T0002/../../outside/x"), outside},
        {native("T0002/../connect.cfg"), outside},
        // The target itself: "." and a step back up; an empty name makes the record unreadable.
        {".", outside}, {native("T0002/.."), outside}, {"", "没有找到带恢复记录的存档"},
    };
    for (const auto& [rel, said] : cases) {
        RestoreRecord edited = *restored;
        std::string form = testing::textOf(testing::pathOf(rel).generic_u8string());
        for (char& c : form)
            if (c == '\\') c = '/';
        edited.items.push_back({rel, false, {{form, outsideFile.value().size, outsideFile.value().sha256}}});
        ASSERT_TRUE(writeRestoreRecord(archive, edited).ok());
        Tree before = treeOf(root / "target");

        auto refused = UndoLastRestore(target, note);
        ASSERT_FALSE(refused.ok()) << "“" << rel << "” was undone: " << refused.value();
        std::string expected = said == outside ? "恢复记录里的项目“" + rel + "”" + said : said;
        EXPECT_NE(refused.error().find(expected), std::string::npos) << refused.error();
        EXPECT_EQ(testing::readFile(root / "outside/x"), "not the target's") << rel;
        EXPECT_EQ(treeOf(root / "target"), before) << rel;
        EXPECT_FALSE(std::filesystem::exists(testing::pathOf(note))) << rel;
    }
    // The record as the restore wrote it still undoes, and its note is gone afterwards.
    ASSERT_TRUE(writeRestoreRecord(archive, *restored).ok());
    auto undone = UndoLastRestore(target, note);
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_EQ(testing::readFile(root / "target/T0002/mark.dat"), "old marks");
    EXPECT_FALSE(std::filesystem::exists(testing::pathOf(note)));
}

// The state a kill leaves between an item's two renames, made directly: the item is gone from
// its place (moved aside under the name of a temporary of a process that no longer runs), its
// old version still in the archive, the note naming the work. The next start's clean-up puts
// the old version back and says so.
TEST_F(Recorded, TheCleanUpAfterAKillBetweenTwoRenamesPutsTheOldItemBack) {
    struct Case {
        WorkNote::Kind kind;
        RestoreRecord::State stateAtKill, stateAfter;
        std::string told;
    } cases[] = {
        // The restore: the old item moved into the archive, the staged new one not yet in.
        {WorkNote::Kind::restore, RestoreRecord::State::running, RestoreRecord::State::interrupted,
         "上次的恢复没有完成（被中断）："},
        // Its undo: the restored item moved aside, the archived one not yet moved back.
        {WorkNote::Kind::undo, RestoreRecord::State::finished, RestoreRecord::State::finished,
         "上次的撤销恢复没有完成（被中断）："},
    };
    std::string backup = backUp();
    std::string note = root.text("state/unfinished-work.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        ASSERT_TRUE(PerformRestore(backup, target, items, restoreServices()).ok());
        std::string archive = lastRestoreArchive(target);
        auto record = readRestoreRecord(archive);
        ASSERT_TRUE(record);
        record->state = c.stateAtKill;
        ASSERT_TRUE(writeRestoreRecord(archive, *record).ok());
        std::filesystem::rename(root / "target/T0002/mark.dat", root / "target/T0002/mark.dat.borvant-4000000000-1.tmp");
        std::vector<std::string> rels;
        for (const auto& item : record->items) rels.push_back(item.rel);
        ASSERT_TRUE(noteWork(note, {c.kind, target, archive, rels}).ok());

        auto told = cleanUpUnfinishedWork(note);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].starts_with(c.told + target + "。")) << told[0];
        EXPECT_NE(told[0].find("已放回原来的：" + native("T0002/mark.dat") + "。"), std::string::npos) << told[0];
        EXPECT_EQ(testing::readFile(root / "target/T0002/mark.dat"), "old marks");
        EXPECT_FALSE(std::filesystem::exists(root / "target/T0002/mark.dat.borvant-4000000000-1.tmp"));
        EXPECT_FALSE(std::filesystem::exists(testing::pathOf(archive) / testing::pathOf("T0002/mark.dat")));
        EXPECT_EQ(testing::readFile(root / "target/T0002/pad/a.sp"), "new a");  // not caught: as it was
        EXPECT_EQ(readRestoreRecord(archive)->state, c.stateAfter);
        EXPECT_FALSE(std::filesystem::exists(testing::pathOf(note)));
        std::filesystem::remove_all(testing::pathOf(archive));
    }
}

// A note edited to name a place outside the target moves nothing at the next start: here
// "<archive>/../outside/x" exists and "<target>/../outside/x" does not.
TEST_F(Recorded, TheCleanUpRefusesANoteNamingAPlaceOutsideTheTarget) {
    testing::writeFile(root / "target/outside/x", "archived");
    std::filesystem::create_directories(root / "target/_存档.x");
    ASSERT_TRUE(writeRestoreRecord(root.text("target/_存档.x"), {RestoreRecord::State::running, "", {}}).ok());
    std::string note = root.text("state/unfinished-work.txt");
    for (auto kind : {WorkNote::Kind::restore, WorkNote::Kind::undo}) {
        for (const std::string& rel : {std::string("../outside/x"), std::string("."), root.text("outside/x"),
                                      native("T0002/../../outside/x")}) {
            Tree before = treeOf(root / "target");
            ASSERT_TRUE(noteWork(note, {kind, target, root.text("target/_存档.x"), {rel}}).ok());
            auto told = cleanUpUnfinishedWork(note);
            ASSERT_EQ(told.size(), 1u) << rel;
            EXPECT_NE(told[0].find("记录里的项目“" + rel + "”不在目标位置之内，没有移动任何文件"), std::string::npos)
                << told[0];
            EXPECT_EQ(treeOf(root / "target"), before) << rel;
            EXPECT_FALSE(std::filesystem::exists(root / "outside")) << rel;
        }
    }
}

TEST_F(Recorded, ThePreviewSaysPerItemWhatTheRestoreWillDo) {
    std::string backup = backUp();
    std::vector<std::string> chosen = items;
    chosen.push_back("../T0002/tpool/");
    using Kind = ItemPreview::Kind;
    struct Expected {
        std::string rel;
        Kind kind;
        std::uint64_t filesDiffering, bytesDiffering;
    };
    auto check = [&](const std::vector<Expected>& expected, const char* when) {
        auto preview = previewRestore(backup, target, chosen);
        ASSERT_EQ(preview.size(), expected.size()) << when;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(preview[i].rel, native(expected[i].rel)) << when;
            EXPECT_EQ(preview[i].kind, expected[i].kind) << when << " " << expected[i].rel;
            EXPECT_EQ(preview[i].filesDiffering, expected[i].filesDiffering) << when << " " << expected[i].rel;
            EXPECT_EQ(preview[i].bytesDiffering, expected[i].bytesDiffering) << when << " " << expected[i].rel;
        }
    };
    // pad: a.sp has the same size and other bytes, sub/b.sp is new, old.sp only the target has.
    check({{"T0002/pad/", Kind::replaced, 3, 5 + 5 + 8},
           {"T0002/mark.dat", Kind::replaced, 1, 9},
           {"connect.cfg", Kind::added, 1, 7},
           {"T0002/tpool/", Kind::missing, 0, 0}},
          "before the restore");
    std::string text = previewText(backup, target, previewRestore(backup, target, chosen));
    EXPECT_TRUE(text.starts_with("数据来源：" + backup + "<br />目标位置：" + target + "<br />")) << text;
    EXPECT_NE(text.find("合计：新增 1 项，替换 2 项，相同 0 项，来源缺少 1 项；将复制 4 个文件，"), std::string::npos) << text;

    ASSERT_TRUE(PerformRestore(backup, target, items, restoreServices()).ok());
    check({{"T0002/pad/", Kind::unchanged, 0, 0},
           {"T0002/mark.dat", Kind::unchanged, 0, 0},
           {"connect.cfg", Kind::unchanged, 0, 0},
           {"T0002/tpool/", Kind::missing, 0, 0}},
          "after it");
}

TEST_F(Recorded, TheRunningToolsOwnFolderIsNeverReplaced) {
    // Restoring 全选 into the Tdx the tool runs from: its own folder is skipped, and said so.
    testing::makeTree(root / "target", {{"Borvant工具/borvant", "running tool"}, {"Borvant工具/col/a.dat", "col"}});
    std::string backup = backUp();
    testing::makeTree(testing::pathOf(backup), {{"Borvant工具/borvant", "other tool"}});
    const std::vector<std::string> chosen = {"../Borvant工具/", "../connect.cfg"};
    std::string tool = root.text("target/Borvant工具");
    EXPECT_EQ(restoreWarnings(backup, target, chosen, tool),
              "目标里的 " + native("Borvant工具/") + " 是正在运行的 Borvant 工具自己的文件夹，恢复时会跳过这一项，其余项目照常恢复。");
    EXPECT_EQ(restoreWarnings(backup, target, {"../connect.cfg"}, tool), "");
    Tree toolBefore = treeOf(root / "target/Borvant工具");
    auto s = restoreServices(true);
    s.toolFolder = tool;
    auto report = PerformRestore(backup, target, chosen, s);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_NE(report.value().find("跳过 " + native("Borvant工具/") + "：这是正在运行的 Borvant 工具自己的文件夹，不替换"),
              std::string::npos) << report.value();
    EXPECT_NE(report.value().find("已恢复 connect.cfg"), std::string::npos) << report.value();
    EXPECT_EQ(treeOf(root / "target/Borvant工具"), toolBefore);
}

}  // namespace
}  // namespace borvant::backup
