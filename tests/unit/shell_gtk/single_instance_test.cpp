// The single-instance lock inside one process: a second taker hands over to the first.
#include "shell/gtk/single_instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "process_helpers.h"

namespace borvant::shell::gtk {
namespace {

using namespace std::chrono_literals;

struct LockTest : ::testing::Test {
    void SetUp() override {
        before = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        ::setenv("XDG_RUNTIME_DIR", session.runtimeFolder().c_str(), 1);
    }
    void TearDown() override { ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1); }

    borvant::testing::PrivateSession session;
    std::string before;
};

TEST_F(LockTest, ASecondTakerHandsItsLaunchToTheFirst) {
    std::mutex mu;
    std::condition_variable arrived;
    std::vector<SecondLaunch> launches;
    auto first = SingleInstance::acquire("Borvant_Test_Lock", {}, [&](const SecondLaunch& launch) {
        std::lock_guard lock(mu);
        launches.push_back(launch);
        arrived.notify_all();
    });
    ASSERT_NE(first, nullptr);

    SecondLaunch mine{{"--flag", "第二个 参数"}, "/tmp/工作 目录"};
    EXPECT_EQ(SingleInstance::acquire("Borvant_Test_Lock", mine, nullptr), nullptr);
    std::unique_lock lock(mu);
    ASSERT_TRUE(arrived.wait_for(lock, 5s, [&] { return !launches.empty(); }));
    EXPECT_EQ(launches[0].args, mine.args);
    EXPECT_EQ(launches[0].workingDirectory, mine.workingDirectory);

    // Another id is another lock.
    EXPECT_NE(SingleInstance::acquire("Borvant_Other_Lock", {}, nullptr), nullptr);
}

TEST_F(LockTest, ReleasedAndStaleLocksDoNotBlock) {
    const std::string base = session.runtimeFolder() + "/Borvant_Test_Lock";
    {
        auto first = SingleInstance::acquire("Borvant_Test_Lock", {}, nullptr);
        ASSERT_NE(first, nullptr);
    }
    EXPECT_NE(SingleInstance::acquire("Borvant_Test_Lock", {}, nullptr), nullptr) << "released with its owner";

    // What a crashed copy leaves: the lock file and a socket file nobody listens on.
    std::ofstream(base + ".sock") << "stale";
    EXPECT_TRUE(std::filesystem::exists(base + ".lock"));
    auto again = SingleInstance::acquire("Borvant_Test_Lock", {}, nullptr);
    EXPECT_NE(again, nullptr);
}

TEST_F(LockTest, TheLockAndSocketAreTheUsersOnly) {
    auto first = SingleInstance::acquire("Borvant_Test_Lock", {}, nullptr);
    ASSERT_NE(first, nullptr);
    namespace fs = std::filesystem;
    auto others = fs::perms::group_all | fs::perms::others_all;
    for (const char* ending : {".lock", ".sock"}) {
        auto status = fs::status(session.runtimeFolder() + "/Borvant_Test_Lock" + ending);
        EXPECT_EQ(status.permissions() & others, fs::perms::none) << ending;
    }
}

TEST(ThisLaunch, NamesTheWorkingDirectory) {
    auto launch = thisLaunch();
    EXPECT_EQ(launch.workingDirectory, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace borvant::shell::gtk
