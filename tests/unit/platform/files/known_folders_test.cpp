// The XDG user folders of a private user-dirs.dirs, as a Chinese desktop writes it.
#include "platform/files/known_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/environment.h"
#include "support/temp_folder.h"

namespace borvant::platform {
namespace {

using testing_support::TempFolder;

class UserDirs : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) saved_.push_back({name, environmentValue(name)});
        setEnvironment("HOME", home_);
        setEnvironment("XDG_CONFIG_HOME", root_.text("config"));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setEnvironment(name, *value);
            else ::unsetenv(name.c_str());
        }
    }
    void userDirs(const std::string& text) { root_.write("config/user-dirs.dirs", text); }

    TempFolder root_;
    std::string home_ = root_.text("home");
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(UserDirs, TheFoldersTheFileNames) {
    const struct {
        const char* what;
        std::string file;  // empty: no user-dirs.dirs at all
        std::string desktop, documents;
    } cases[] = {
        {"a Chinese desktop",
         "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n",
         home_ + "/桌面", home_ + "/文档"},
        {"no file: the XDG fallbacks", "", home_ + "/Desktop", home_ + "/Documents"},
        {"absolute paths, CRLF", "XDG_DESKTOP_DIR=\"/srv/u/desk\"\r\nXDG_DOCUMENTS_DIR=\"/data/docs/\"\r\n",
         "/srv/u/desk", "/data/docs"},
        {"escaped characters", "XDG_DESKTOP_DIR=\"$HOME/my \\\"desk\\\" \\$x\"\n", home_ + "/my \"desk\" $x",
         home_ + "/Documents"},
        {"the desktop is home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", home_, home_ + "/Documents"},
        {"the last line counts", "XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"\n",
         home_ + "/two", home_ + "/Documents"},
        {"comments, blanks and other keys",
         "  # XDG_DESKTOP_DIR=\"$HOME/no\"\n\nXDG_DESKTOP_DIRX=\"$HOME/no\"\n  XDG_DESKTOP_DIR=\"$HOME/yes\"\n",
         home_ + "/yes", home_ + "/Documents"},
        {"forms the file never holds", "XDG_DESKTOP_DIR=$HOME/bare\nXDG_DOCUMENTS_DIR=\"relative/docs\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/unclosed\n", home_ + "/Desktop", home_ + "/Documents"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(root_ / "config");
        if (!c.file.empty()) userDirs(c.file);
        auto desktop = desktopFolder();
        auto documents = documentsFolder();
        ASSERT_TRUE(desktop.ok()) << c.what << ": " << desktop.error();
        ASSERT_TRUE(documents.ok()) << c.what << ": " << documents.error();
        EXPECT_EQ(desktop.value(), c.desktop) << c.what;
        EXPECT_EQ(documents.value(), c.documents) << c.what;
    }
}

TEST_F(UserDirs, WithoutAHomeOnlyAbsolutePathsAreKnown) {
    setEnvironment("HOME", "");
    userDirs("XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"/data/文档\"\n");
    auto desktop = desktopFolder();
    ASSERT_FALSE(desktop.ok());
    EXPECT_EQ(desktop.error(), "无法确定桌面文件夹（环境变量 HOME 为空）");
    auto documents = documentsFolder();
    ASSERT_TRUE(documents.ok()) << documents.error();
    EXPECT_EQ(documents.value(), "/data/文档");
}

TEST_F(UserDirs, WithoutXdgConfigHomeTheFileIsInHomesConfig) {
    ::unsetenv("XDG_CONFIG_HOME");
    root_.write("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    auto desktop = desktopFolder();
    ASSERT_TRUE(desktop.ok()) << desktop.error();
    EXPECT_EQ(desktop.value(), home_ + "/桌面");
}

}  // namespace
}  // namespace borvant::platform
