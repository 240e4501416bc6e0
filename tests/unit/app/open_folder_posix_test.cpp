// OpenFolder on Linux: the desktop's opener (xdg-open, found on PATH) gets the path unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "support/eventually.h"
#include "support/test_app.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;

struct OpenFolderTest : ::testing::Test {
    void SetUp() override {
        folder = fs::temp_directory_path() / ("borvant-open-folder-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(folder);
    }
    fs::path folder;
    std::string oldPath;
};

TEST_F(OpenFolderTest, TheOpenerGetsThePathAsItsOneArgument) {
    fs::path record = folder / "record";
    {
        std::ofstream opener(folder / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".tmp'\nmv '" << record.string()
               << ".tmp' '" << record.string() << "'\n";
    }
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1);

    App& app = testing_support::newTestApp();
    auto table = app.methodTable();
    for (std::string path : {"C:/Tdx/T0002", "/tmp/备份 2026"}) {
        fs::remove(record);
        auto reply = table.call("OpenFolder", nlohmann::json::array({path}));
        EXPECT_FALSE(reply.error) << reply.error.value_or("");
        EXPECT_TRUE(testing_support::eventually([&] { return fs::exists(record); })) << path;
        std::ifstream in(record);
        std::string count, argument;
        std::getline(in, count);
        std::getline(in, argument);
        EXPECT_EQ(count, "1");
        EXPECT_EQ(argument, path);
    }
}

TEST_F(OpenFolderTest, NoOpenerOnThePathIsAnError) {
    ::setenv("PATH", folder.string().c_str(), 1);
    App& app = testing_support::newTestApp();
    auto table = app.methodTable();
    auto reply = table.call("OpenFolder", nlohmann::json::array({"/tmp"}));
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(*reply.error, "打开文件夹失败: 找不到 xdg-open");
}

}  // namespace
}  // namespace borvant
