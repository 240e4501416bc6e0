#pragma once
// Whether the Tdx of a directory is running. A restore into it or a font preset for it would
// replace files under a live program (on Windows it stops at files that Tdx keeps locked, and
// Tdx writes its own settings back when it exits), so the page asks the user to close it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/processes.h"

namespace borvant::backup {

struct ProcessListServices {
    std::function<std::vector<platform::RunningProcess>()> snapshot;
    std::function<Result<std::string>(platform::ProcessId)> imagePath;
};

ProcessListServices systemProcessListServices();

// True when a process named TdxW.exe (any letter case) runs from this directory.
bool tdxRunsIn(const std::string& tdxDirectory, const ProcessListServices& processes);

// The page's question before a restore into a running Tdx; nothing when it does not run.
std::optional<std::string> restoreTdxRunningQuestion(const std::string& target,
                                                     const ProcessListServices& processes);

// The page's question before a font preset for a running Tdx.
std::string presetTdxRunningQuestion(const std::string& tdxDirectory);

}  // namespace borvant::backup
