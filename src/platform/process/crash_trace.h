#pragma once
// A crash leaves a trace beside the log file, so that a failure in the field can be read
// afterwards: on Windows an unhandled exception writes a minidump and a log line; elsewhere a
// fatal signal writes one log line with the signal and a backtrace. An exception that escapes
// a task (std::terminate) is logged with its text and then crashes the same way.
namespace borvant::platform {

// Installs the handlers for the whole process. Call it first thing in main: what it needs at
// the crash (the log folder, the program's name) is worked out here, while the process is sound.
void installCrashTrace();

}  // namespace borvant::platform
