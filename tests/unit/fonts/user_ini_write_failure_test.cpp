// A rewrite of user.ini that fails while the new content is being written must leave the old
// file whole. The disk is made "full" for a child process with a file-size limit, which
// binds root as well.
#include "fonts/user_ini.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_folder.h"

namespace borvant::fonts {
namespace {

using testing_support::TempFolder;

TEST(UserIniWriteFailure, AFullDiskLeavesTheOldFileWhole) {
    TempFolder folder;
    std::string before = "[Font]\r\n";
    while (before.size() < 64 * 1024) before += "Filler=0123456789012345678901234567890123456789\r\n";
    folder.write("user.ini", before);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto result = updateUserIni(folder.text(), "经典字体", systemUserIniServices());
        std::string report = result.ok() ? "success" : result.error();
        (void)!::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    EXPECT_NE(report, "success");
    EXPECT_NE(report.find("File too large"), std::string::npos) << report;
    std::string after = folder.read("user.ini");
    EXPECT_TRUE(after == before) << "user.ini now holds " << after.size() << " of "
                                 << before.size() << " bytes, or other bytes";
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "a partial file was left beside user.ini";
}

}  // namespace
}  // namespace borvant::fonts
