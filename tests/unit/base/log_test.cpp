#include "base/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/temp_folder.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The log file under a state folder of the test's own.
class LogFile : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_STATE_HOME");
        saved = old ? old : "";
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    void TearDown() override {
        if (saved.empty()) ::unsetenv("XDG_STATE_HOME");
        else ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    }
    fs::path file() const { return state / "borvant" / "borvant.log"; }

    testing_support::TempFolder folder;
    fs::path state = folder / "state";  // made by the log when it first writes
    std::string saved;
};

TEST_F(LogFile, EachLineGoesToStandardErrorAndTheFileWithTheLocalTime) {
    EXPECT_EQ(logFilePath(), file().string());
    testing::internal::CaptureStderr();
    logLine("Bridge server error: test");
    std::string out = testing::internal::GetCapturedStderr();
    std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Bridge server error: test\n)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
    EXPECT_TRUE(std::regex_match(contentOf(file()), line)) << contentOf(file());
}

TEST_F(LogFile, AFullFileMovesAsideOnceAndANewOneStarts) {
    std::string text(1000, 'x');
    testing::internal::CaptureStderr();
    for (std::uint64_t written = 0; written <= 2 * logFileLimit + 4096; written += text.size() + 21) logLine(text);
    logLine("last line");
    testing::internal::GetCapturedStderr();
    EXPECT_LE(fs::file_size(file()), logFileLimit + 1100);
    EXPECT_LE(fs::file_size(file().string() + ".1"), logFileLimit + 1100);
    EXPECT_GT(fs::file_size(file().string() + ".1"), logFileLimit);
    EXPECT_FALSE(fs::exists(file().string() + ".2"));
    std::string current = contentOf(file());
    EXPECT_EQ(current.substr(current.size() - 10), "last line\n");
}

TEST_F(LogFile, AnUnwritableFolderStillLogsToStandardError) {
    fs::create_directories(state);
    std::ofstream(state / "borvant") << "a file where the folder should be";
    testing::internal::CaptureStderr();
    logLine("still here");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("still here"), std::string::npos);
}

}  // namespace
}  // namespace borvant
