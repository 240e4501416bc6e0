#include "platform/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/local_time.h"
#include "platform/log_file.h"

namespace borvant {

std::string logFilePath() { return platform::defaultLogFilePath(); }

void logLine(std::string_view text) {
    std::tm local = platform::localTimeNow();
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line = stamp;
    line.append(text);
    line.push_back('\n');
    // One write per line so that lines of concurrent tasks never interleave.
    static std::mutex writeLock;
    std::lock_guard lock(writeLock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);

    std::string file = logFilePath();
    if (file.empty()) return;
    if (platform::appendToFile(file, line) > logFileLimit) platform::replaceWith(file, file + ".1");
}

}  // namespace borvant
