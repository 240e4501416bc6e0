#include "platform/process/crash_trace.h"

#include <exception>
#include <string>

#include "base/log.h"

namespace borvant::platform {

void installPlatformCrashHandler();

namespace {

// Runs while the process is still sound enough to log; the trap then takes the platform's
// crash path, which writes the dump or the backtrace from the place of the failure.
[[noreturn]] void logUncaughtExceptionAndCrash() {
    std::string what = "unknown exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    } else {
        what = "std::terminate without an exception";
    }
    logLine("Crash: uncaught exception: " + what);
    __builtin_trap();
}

}  // namespace

void installCrashTrace() {
    installPlatformCrashHandler();
    std::set_terminate(logUncaughtExceptionAndCrash);
}

}  // namespace borvant::platform
