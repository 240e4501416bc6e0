// Backups of real Tdx trees meeting what only a POSIX system makes easy to set up: a full
// disk, a named pipe, a file the user may not read. Each case runs in a child process (with
// a time limit, so a copy that hangs fails instead of blocking the run) and hands its report
// back through a pipe.
#include "backup/backup.h"
#include "backup/restore.h"
#include "platform/process/processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/eventually.h"
#include "tdx/installation.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::TempFolder;
using testing::treeOf;

// The text body() returns, from a child process that may take at most 20 s; "hung" or
// "crashed" when it did not finish.
std::string inChild(const std::function<std::string()>& body, bool unprivileged = false) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(20);
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::string text = body();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? "hung" : "crashed";
    return text;
}

class BackupPosix : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::permissions(root.path(), std::filesystem::perms::all);
        testing::makeTree(root / "tdx", {{"TdxW.exe", "MZ"}, {"T0002/user.ini", "[u]"},
                                         {"Borvant工具/Borvant.exe", "tool"}});
    }

    BackupServices services() {
        BackupServices s;
        s.toolFolder = root.text("tdx/Borvant工具");
        s.tdxPath = [folder = s.toolFolder] { return tdx::GetTdxPath(folder); };
        s.localNow = [] {
            std::tm t{};
            t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 16, t.tm_hour = 7, t.tm_min = 30;
            return t;
        };
        return s;
    }

    // The page's text for a backup made in a child process: the success text or the report.
    std::string backUp(const std::vector<std::string>& items, bool unprivileged = false,
                       rlim_t fileSizeLimit = 0) {
        return inChild(
            [&] {
                if (fileSizeLimit) {
                    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
                    rlimit limit{fileSizeLimit, fileSizeLimit};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                }
                auto made = PerformBackup(root.text("bk"), items, services());
                if (!made) return "error: " + made.error();
                if (made.value().failures.empty()) return "已经成功备份到: " + made.value().folder;
                return backupFailureReport(made.value(), root.text("tdx"));
            },
            unprivileged);
    }

    std::string backupFolder() const { return root.text("bk/tdx_1216-0730"); }

    TempFolder root;
};

TEST_F(BackupPosix, AFullDiskIsReportedFileByFileAndTheRestIsCopied) {
    // 13 files, 6 of them larger than the disk has room for.
    for (int i = 0; i < 13; ++i)
        testing::writeFile(root / ("tdx/T0002/pad/" + std::string(1, char('a' + i)) + ".sp"),
                           std::string(i % 2 ? 64 * 1024 : 100, 'x'));
    std::string shown = backUp({"../T0002/pad/"}, false, 32 * 1024);
    EXPECT_TRUE(shown.starts_with("备份未完成：有 6 个文件或文件夹未能备份，其余内容已保存到: " +
                                  backupFolder()))
        << shown;
    EXPECT_NE(shown.find("未能备份 T0002/pad/b.sp："), std::string::npos) << shown;
    EXPECT_NE(shown.find("File too large"), std::string::npos) << shown;
    auto tree = treeOf(testing::pathOf(backupFolder()));
    EXPECT_EQ(tree.count("T0002/pad/m.sp"), 1u);  // the last file, after five failures
    EXPECT_EQ(tree.count("T0002/pad/b.sp"), 0u);  // no partial file where a failure was
    EXPECT_EQ(tree.size(), 1u + 2u + 7u);         // the mark, two folders, seven files
}

TEST_F(BackupPosix, ANamedPipeIsSkippedWithAReportLineInsteadOfBlocking) {
    testing::makeTree(root / "tdx/T0002/pad", {{"a.sp", "a"}, {"z.sp", "z"}});
    ASSERT_EQ(::mkfifo(root.text("tdx/T0002/pad/m.fifo").c_str(), 0644), 0);
    std::string shown = backUp({"../T0002/pad/", "../T0002/user.ini"});
    ASSERT_NE(shown, "hung");
    EXPECT_TRUE(shown.starts_with("备份未完成：有 1 个")) << shown;
    EXPECT_NE(shown.find("未能备份 T0002/pad/m.fifo："), std::string::npos) << shown;
    EXPECT_NE(shown.find("不是普通文件"), std::string::npos) << shown;
    auto tree = treeOf(testing::pathOf(backupFolder()));
    EXPECT_EQ(tree["T0002/pad/z.sp"], "z");
    EXPECT_EQ(tree["T0002/user.ini"], "[u]");

    // The next backup is not blocked by the first.
    EXPECT_NE(backUp({"../T0002/user.ini"}), "hung");
}

TEST_F(BackupPosix, AnUnreadableFileAndFolderAreReportedForAnUnprivilegedUser) {
    testing::makeTree(root / "tdx/T0002", {{"pad/a.sp", "a"}, {"pad/secret.sp", "s"}, {"pad/z.sp", "z"},
                                           {"pad/locked/x.sp", "x"}, {"mark.dat", "m"}});
    ::chmod(root.text("tdx/T0002/pad/secret.sp").c_str(), 0);
    ::chmod(root.text("tdx/T0002/pad/locked").c_str(), 0);
    if (::geteuid() == 0)
        for (auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
            (void)::lchown(entry.path().c_str(), 0, 0);  // owned by root: nobody cannot get in
    std::filesystem::permissions(root.path(), std::filesystem::perms::all);

    std::string shown = backUp({"../T0002/pad/", "../T0002/mark.dat"}, true);
    EXPECT_TRUE(shown.starts_with("备份未完成：有 2 个")) << shown;
    EXPECT_NE(shown.find("未能备份 T0002/pad/locked："), std::string::npos) << shown;
    EXPECT_NE(shown.find("未能备份 T0002/pad/secret.sp："), std::string::npos) << shown;
    EXPECT_NE(shown.find("Permission denied"), std::string::npos) << shown;
    auto tree = treeOf(testing::pathOf(backupFolder()));
    EXPECT_EQ(tree["T0002/pad/z.sp"], "z");
    EXPECT_EQ(tree["T0002/mark.dat"], "m");
}

TEST(RestorePosix, ASourceReachedThroughALinkIntoATargetItemIsRefused) {
    TempFolder root;
    testing::makeTree(root / "tdx", {{"TdxW.exe", "MZ"}, {"T0002/user.ini", "[u]"},
                                     {"Borvant工具/备份/bk/Borvant工具/Borvant.exe", "new tool"}});
    std::filesystem::create_directory_symlink(root / "tdx/Borvant工具/备份", root / "elsewhere");
    RestoreServices services;
    services.localNow = [] { return std::tm{}; };
    auto refused = PerformRestore(root.text("elsewhere/bk"), root.text("tdx"), {"../Borvant工具/"}, services);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("拒绝恢复 Borvant工具/：")) << refused.error();
    EXPECT_EQ(testing::readFile(root / "tdx/Borvant工具/备份/bk/Borvant工具/Borvant.exe"), "new tool");
}

// The rule the restore asks before it starts, as the cases below name it.
bool tdxRunsIn(const std::string& directory, const tdx::ProcessListServices& processes) {
    return tdx::Installation(directory).tdxRunsFromDirectory(processes);
}

TEST(TdxRunning, ARealProcessOfTheTargetsTdxWExe) {
    TempFolder root;
    testing::makeTree(root / "tdx", {{"T0002/", ""}});
    testing::makeTree(root / "other", {{"T0002/", ""}});
    // Any program run under the name TdxW.exe stands for Tdx here.
    std::filesystem::copy_file("/bin/sleep", root / "tdx/TdxW.exe");
    pid_t child = ::fork();
    if (child == 0) {
        ::execl(root.text("tdx/TdxW.exe").c_str(), "TdxW.exe", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    tdx::ProcessListServices processes = tdx::systemProcessListServices();
    // Seen once the child has become TdxW.exe.
    EXPECT_TRUE(testing_support::eventually([&] { return tdxRunsIn(root.text("tdx"), processes); }));
    EXPECT_FALSE(tdxRunsIn(root.text("other"), processes));
    auto question = restoreTdxRunningQuestion(" " + root.text("tdx") + "/ ", processes);
    ASSERT_TRUE(question.has_value());
    EXPECT_TRUE(question->starts_with("目标位置的通达信正在运行：<br />" + root.text("tdx/TdxW.exe") + "<br />"))
        << *question;

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(tdxRunsIn(root.text("tdx"), processes));
    EXPECT_FALSE(restoreTdxRunningQuestion(root.text("tdx"), processes).has_value());
}

}  // namespace
}  // namespace borvant::backup
