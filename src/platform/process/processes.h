#pragma once
// Running programs: the process list, a process's executable path, starting a program in a
// folder and ending a process at once.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace borvant::platform {

using ProcessId = std::uint32_t;

struct RunningProcess {
    ProcessId id = 0;
    std::string imageName;  // the executable's file name, e.g. "TdxW.exe"
};

// Every process of the system in the system's own order; empty when the list cannot be
// taken.
std::vector<RunningProcess> processSnapshot();

// The full path of the process's executable, or the system's error text.
Result<std::string> processImagePath(ProcessId id);

// Starts the program with no arguments and the given working folder; it inherits this
// process's environment and standard input, output and error, no other descriptor or handle,
// and is not waited for.
Result<ProcessId> startProgram(const std::string& program, const std::string& workingFolder);

// Ends the process at once (exit code 1 where the system lets the caller choose it).
// False when the process cannot be opened or ended.
bool terminateProcess(ProcessId id);

// The id of this process.
ProcessId currentProcessId();

}  // namespace borvant::platform
