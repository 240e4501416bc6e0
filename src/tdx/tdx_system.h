#pragma once
// What the Tdx operations need of the operating system. They take it as a parameter, so
// that unit tests can stand in for processes, windows and the clock; systemTdxServices() gives
// the real services of src/platform.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/top_windows.h"
#include "platform/process/processes.h"

namespace borvant::tdx {

using platform::ProcessId;
using platform::WindowHandle;
using Clock = std::chrono::steady_clock;

struct TdxServices {
    std::function<std::vector<platform::RunningProcess>()> processSnapshot;
    std::function<Result<std::string>(ProcessId)> getProcessPath;
    std::function<Result<ProcessId>(const std::string& program, const std::string& workingFolder)> startProgram;
    std::function<bool(ProcessId)> terminateProcess;
    std::function<WindowHandle(ProcessId)> findWindowByPID;
    std::function<void(WindowHandle)> bringWindowToFront;
    // Whether this program runs elevated, and whether another process does (nothing when the
    // system does not say): an elevated Tdx drops the stock message of an unelevated sender.
    std::function<bool()> runsElevated;
    std::function<std::optional<bool>(ProcessId)> processRunsElevated;
    std::function<Result<void>(std::uint32_t stockNumber)> postTdxStockMessage;
    // Nothing when the file system can report on the path, else its error text.
    std::function<std::optional<std::string>(const std::string& path)> fileProblem;
    std::function<Clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // The link failure box; the real one never waits for the user (tdx/failure_boxes.h).
    platform::ShowMessage showMessage;
};

TdxServices systemTdxServices();

}  // namespace borvant::tdx
