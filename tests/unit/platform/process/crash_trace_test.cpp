// A real process that crashes on purpose leaves one log line with the signal and a backtrace
// whose addresses addr2line turns into the function that failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y/%m/%d", &local);
    return text;
}

// Runs the probe with its log under `state` and standard error into `errors`; the signal
// that ended it, or 0 when it exited.
int runProbe(const std::string& how, const fs::path& state, const fs::path& errors) {
    pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        ::execl(CRASH_PROBE, CRASH_PROBE, how.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The functions addr2line names for the probe's own frames of a backtrace.
std::string functionsOfProbeFrames(const std::string& line) {
    std::string command = "addr2line -f -C -e " CRASH_PROBE;
    std::regex frame(R"(crash_probe\(\+(0x[0-9a-f]+)\))");
    for (std::sregex_iterator it(line.begin(), line.end(), frame), end; it != end; ++it) command += " " + (*it)[1].str();
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

struct Crash {
    const char* how;
    int signal;
    const char* signalText;
    const char* lineBefore;  // a log line that must come before the crash line, or ""
    const char* failingFunction;
};

TEST(CrashTrace, AFatalSignalLeavesABacktraceLineThatResolvesToTheFailingFunction) {
    const Crash crashes[] = {
        {"null", SIGSEGV, "SIGSEGV \\(signal 11\\) at address 0x0", "", "writeThroughNull"},
        {"throw", SIGILL, "SIGILL \\(signal 4\\) at address 0x[0-9a-f]+",
         "Crash: uncaught exception: the probe's task failed", "logUncaughtExceptionAndCrash"},
        {"overflow", SIGSEGV, "SIGSEGV \\(signal 11\\) at address 0x[0-9a-f]+", "", "recurse"},
    };
    for (const Crash& crash : crashes) {
        SCOPED_TRACE(crash.how);
        testing_support::TempFolder folder;
        const fs::path& state = folder.path();
        std::string dayBefore = today();
        EXPECT_EQ(runProbe(crash.how, state, state / "stderr.txt"), crash.signal);

        // The log folder did not exist: the handler made it.
        std::vector<std::string> log = linesOf(state / "borvant" / "borvant.log");
        ASSERT_FALSE(log.empty());
        std::regex crashLine(R"((\d{4}/\d{2}/\d{2}) \d{2}:\d{2}:\d{2} Crash: )" + std::string(crash.signalText) +
                             R"(, pid \d+; backtrace:( \S+)+)");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(log.back(), match, crashLine)) << log.back();
        EXPECT_TRUE(match[1] == dayBefore || match[1] == today()) << log.back();
        if (*crash.lineBefore) {
            ASSERT_EQ(log.size(), 2u);
            EXPECT_NE(log[0].find(crash.lineBefore), std::string::npos) << log[0];
        } else {
            EXPECT_EQ(log.size(), 1u);
        }
        EXPECT_EQ(linesOf(state / "stderr.txt"), log);
        EXPECT_NE(functionsOfProbeFrames(log.back()).find(crash.failingFunction), std::string::npos)
            << functionsOfProbeFrames(log.back());
    }
}

}  // namespace
}  // namespace borvant
