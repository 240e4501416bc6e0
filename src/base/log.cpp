#include "base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "base/local_time.h"
#include "base/log_file.h"

namespace borvant {

std::string logFilePath() { return defaultLogFilePath(); }

void logLine(std::string_view text) {
    std::tm local = localTimeNow();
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
    if (appendToFile(file, line) > logFileLimit) replaceWith(file, file + ".1");
}

}  // namespace borvant
