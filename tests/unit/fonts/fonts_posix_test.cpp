// What only a POSIX system makes easy to set up for the preset's files: a user.ini that is a
// symbolic link, and safety copies killed at random moments.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "fonts/safety_copies.h"
#include "fonts/user_ini.h"
#include "support/temp_folder.h"

namespace borvant::fonts {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

TEST(UserIniPosix, ALinkStaysALinkAndItsFileTakesTheNewContent) {
    TempFolder root;
    root.write("settings/user-real.ini", "[Font]\r\nFONTNAME1=Arial\r\n");
    fs::create_directories(root / "T0002");
    fs::create_symlink("../settings/user-real.ini", root / "T0002/user.ini");

    ASSERT_TRUE(updateUserIni(root.text("T0002"), "经典字体", systemUserIniServices()).ok());
    EXPECT_TRUE(fs::is_symlink(root / "T0002/user.ini"));
    EXPECT_NE(root.read("settings/user-real.ini").find("FONTNAME1=System\r\n"), std::string::npos);
    // Nothing is left beside the link or beside its file.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "T0002"), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "settings"), {}), 1);
}

// The new file takes the old one's permission bits; a read-only one is refused unchanged.
TEST(UserIniPosix, PermissionBitsStayAndAReadOnlyFileIsRefused) {
    TempFolder root;
    const std::string before = "[Font]\r\nFONTNAME1=Arial\r\n";
    root.write("T0002/user.ini", before);
    fs::permissions(root / "T0002/user.ini", fs::perms(0640));
    ASSERT_TRUE(updateUserIni(root.text("T0002"), "经典字体", systemUserIniServices()).ok());
    EXPECT_EQ(fs::status(root / "T0002/user.ini").permissions(), fs::perms(0640));

    if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
    root.write("T0002/user.ini", before);
    fs::permissions(root / "T0002/user.ini", fs::perms(0444));
    auto result = updateUserIni(root.text("T0002"), "经典字体", systemUserIniServices());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(root.text("T0002/user.ini")), std::string::npos) << result.error();
    EXPECT_EQ(root.read("T0002/user.ini"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "T0002"), {}), 1);
}

TEST(SafetyCopiesPosix, AKillDuringTheCopyNeverLeavesAPartialCopyAndItsLeftoversGoLater) {
    TempFolder t0002;
    std::string original(16 << 20, '\0');
    std::mt19937 random(20261216);
    for (char& c : original) c = char(random());
    t0002.write("user.ini", original);
    SafetyCopyServices files = systemSafetyCopyServices();
    files.localTime = [] {
        std::tm t{};
        t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 16, t.tm_hour = 7, t.tm_min = 30;
        return t;
    };

    // Kills spread over three times what one whole copy in a child takes here, fork included
    // (slow under a sanitizer), so that some land in the middle of a copy and some after it.
    auto started = std::chrono::steady_clock::now();
    pid_t whole = ::fork();
    if (whole == 0) ::_exit(backupFiles(t0002.text(), {"user.ini"}, files).ok() ? 0 : 1);
    int status = -1;
    ::waitpid(whole, &status, 0);
    auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fs::remove(t0002 / "_备份/user.20261216_0730.ini");
    std::uniform_int_distribution<long> delay(0, 3 * once.count());
    int leftovers = 0, wholeCopies = 0;
    for (int attempt = 0; attempt < 25; ++attempt) {
        pid_t child = ::fork();
        if (child == 0) {
            (void)backupFiles(t0002.text(), {"user.ini"}, files);
            ::_exit(0);
        }
        ::usleep(useconds_t(delay(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Whatever carries a copy's name is whole; the rest are temporaries of the killed copy.
        for (auto& entry : fs::directory_iterator(t0002 / "_备份")) {
            std::string name = testing_support::textOf(entry.path().filename());
            if (name.find(".borvant-") != std::string::npos) {
                ++leftovers;
                continue;
            }
            std::string copy = t0002.read("_备份/" + name);
            EXPECT_TRUE(copy == original) << name << " holds " << copy.size() << " bytes";
            ++wholeCopies;
            fs::remove(entry.path());
        }
    }
    std::cout << "[          ] of 25 kills, " << leftovers << " left a temporary file, " << wholeCopies
              << " came after a whole copy\n";
    EXPECT_GT(wholeCopies, 0);

    // The next safety copy removes what the killed copies left.
    ASSERT_TRUE(backupFiles(t0002.text(), {"user.ini"}, files).ok());
    int entries = 0;
    for (auto& entry : fs::directory_iterator(t0002 / "_备份")) {
        ++entries;
        EXPECT_EQ(testing_support::textOf(entry.path().filename()), "user.20261216_0730.ini");
    }
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace borvant::fonts
