// What a running program does to a backup and a restore on Windows: a Tdx file held open
// without sharing, and a target whose TdxW.exe is running.
#include <gtest/gtest.h>
#include <windows.h>

#include "../../unit/backup/tree_fixture.h"
#include "backup/backup.h"
#include "backup/restore.h"
#include "platform/process/processes.h"
#include "support/eventually.h"
#include "tdx/installation.h"

namespace borvant::backup {
namespace {

using testing::TempFolder;

TEST(BackupWindows, AFileHeldOpenWithoutSharingIsReportedAndTheRestIsCopied) {
    TempFolder root;
    testing::makeTree(root / "tdx", {{"TdxW.exe", "MZ"}, {"T0002/pad/a.sp", "a"},
                                     {"T0002/pad/b.sp", "held"}, {"T0002/pad/c.sp", "c"},
                                     {"Borvant工具/Borvant.exe", "tool"}});
    HANDLE held = CreateFileW((root / "tdx/T0002/pad/b.sp").wstring().c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    BackupServices services;
    services.toolFolder = root.text("tdx/Borvant工具");
    services.tdxPath = [folder = services.toolFolder] { return tdx::GetTdxPath(folder); };
    services.localNow = [] { return std::tm{}; };
    auto made = PerformBackup(root.text("bk"), {"../T0002/pad/"}, services);
    CloseHandle(held);
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_EQ(made.value().failures.size(), 1u);
    EXPECT_EQ(made.value().failures[0].path, root.text("tdx/T0002/pad/b.sp"));
    auto tree = testing::treeOf(testing::pathOf(made.value().folder));
    EXPECT_EQ(tree["T0002/pad/c.sp"], "c");
    EXPECT_EQ(tree.count("T0002/pad/b.sp"), 0u);
    std::string report = backupFailureReport(made.value(), root.text("tdx"));
    EXPECT_NE(report.find("未能备份 T0002\\pad\\b.sp："), std::string::npos) << report;
}

// The rule the restore asks before it starts, as the cases below name it.
bool tdxRunsIn(const std::string& directory, const tdx::ProcessListServices& processes) {
    return tdx::Installation(directory).tdxRunsFromDirectory(processes);
}

TEST(TdxRunningWindows, TheTargetsOwnTdxWExeRunning) {
    TempFolder root;
    testing::makeTree(root / "tdx", {{"T0002/", ""}});
    std::filesystem::copy_file(FAKE_TDX, root / "tdx/TdxW.exe");
    auto started = platform::startProgram(root.text("tdx/TdxW.exe"), root.text("tdx"));
    ASSERT_TRUE(started.ok()) << started.error();
    tdx::ProcessListServices processes = tdx::systemProcessListServices();
    EXPECT_TRUE(testing_support::eventually([&] { return tdxRunsIn(root.text("tdx"), processes); }));
    auto question = restoreTdxRunningQuestion(root.text("tdx"), processes);
    EXPECT_TRUE(question.has_value());
    EXPECT_FALSE(tdxRunsIn(root.text("T0002"), processes));

    EXPECT_TRUE(platform::terminateProcess(started.value()));
    EXPECT_TRUE(testing_support::eventually([&] { return !tdxRunsIn(root.text("tdx"), processes); }));
}

}  // namespace
}  // namespace borvant::backup
