#include "platform/process/crash_trace.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "base/log.h"

namespace borvant::platform {

namespace {

// Everything the handler needs is worked out at installation, so that it calls only
// async-signal-safe functions (dladdr aside, which reads the loader's tables without allocating).
char logPath[4096];
long utcOffsetSeconds = 0;
char alternateStack[64 * 1024];

const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        case SIGSYS: return "SIGSYS";
        default: return "signal";
    }
}

// A line built in a fixed buffer: no allocation inside a signal handler.
struct Line {
    char text[8192];
    size_t size = 0;

    void add(const char* part) {
        while (*part && size + 1 < sizeof text) text[size++] = *part++;
    }
    void addNumber(std::uint64_t value, int width = 1, int base = 10) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value || n < width);
        while (n > 0 && size + 1 < sizeof text) text[size++] = digits[--n];
    }
    void addHex(std::uintptr_t value) {
        add("0x");
        addNumber(value, 1, 16);
    }
};

// "2026/12/14 09:05:07 " in local time, from the offset to UTC taken at installation
// (localtime_r may take a lock that the crashed thread holds).
void addTimeStamp(Line& line) {
    long long local = static_cast<long long>(std::time(nullptr)) + utcOffsetSeconds;
    long long days = local / 86400, seconds = local % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2);
    line.addNumber(year, 4);
    line.add("/");
    line.addNumber(month, 2);
    line.add("/");
    line.addNumber(day, 2);
    line.add(" ");
    line.addNumber(seconds / 3600, 2);
    line.add(":");
    line.addNumber(seconds / 60 % 60, 2);
    line.add(":");
    line.addNumber(seconds % 60, 2);
    line.add(" ");
}

// Each frame as "module(+0xoffset)": the offset from where the module was loaded is what
// addr2line takes for that module's file.
void addBacktrace(Line& line) {
    void* frames[48];
    int count = backtrace(frames, 48);
    // The first frame is this handler's own.
    for (int i = 1; i < count; ++i) {
        line.add(" ");
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname && info.dli_fbase) {
            const char* slash = std::strrchr(info.dli_fname, '/');
            line.add(slash ? slash + 1 : info.dli_fname);
            line.add("(+");
            line.addHex(reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
            line.add(")");
        } else {
            line.addHex(reinterpret_cast<std::uintptr_t>(frames[i]));
        }
    }
}

// Makes the log file's folders as the log does, then appends the line in one write.
void appendToLogFile(const Line& line) {
    if (!logPath[0]) return;
    char folder[sizeof logPath];
    std::memcpy(folder, logPath, sizeof folder);
    for (char* at = folder + 1; (at = std::strchr(at, '/')); ++at) {
        *at = '\0';
        ::mkdir(folder, 0700);
        *at = '/';
    }
    int file = ::open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return;
    [[maybe_unused]] ssize_t written = ::write(file, line.text, line.size);
    ::close(file);
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    Line line;
    addTimeStamp(line);
    line.add("Crash: ");
    line.add(signalName(signal));
    line.add(" (signal ");
    line.addNumber(signal);
    line.add(")");
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) {
        line.add(" at address ");
        line.addHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    line.add(", pid ");
    line.addNumber(static_cast<std::uint64_t>(::getpid()));
    line.add("; backtrace:");
    addBacktrace(line);
    line.add("\n");
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.text, line.size);
    appendToLogFile(line);
    // The handler was reset to the default on entry: the signal now ends the process as it
    // would have without us (with its status and any core file).
    ::raise(signal);
}

}  // namespace

void installPlatformCrashHandler() {
    std::string log = logFilePath();
    if (log.size() < sizeof logPath) std::memcpy(logPath, log.c_str(), log.size() + 1);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) utcOffsetSeconds = local.tm_gmtoff;
    // backtrace loads its unwinder on first use, which allocates: do that now, not in the handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    // A stack overflow on the main thread still leaves the handler a stack to run on.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals) sigaction(signal, &action, nullptr);
}

}  // namespace borvant::platform
