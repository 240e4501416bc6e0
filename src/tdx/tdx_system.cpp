#include "tdx/tdx_system.h"

#include <thread>

#include "platform/desktop/stock_message.h"
#include "platform/files/files.h"
#include "platform/process/elevation.h"
#include "tdx/failure_boxes.h"

namespace borvant::tdx {

TdxServices systemTdxServices() {
    TdxServices system;
    system.processSnapshot = platform::processSnapshot;
    system.getProcessPath = platform::processImagePath;
    system.startProgram = platform::startProgram;
    system.terminateProcess = platform::terminateProcess;
    system.findWindowByPID = platform::findWindowByPID;
    system.bringWindowToFront = platform::bringWindowToFront;
    system.runsElevated = platform::runsElevated;
    system.processRunsElevated = platform::processRunsElevated;
    system.postTdxStockMessage = platform::postStockMessage;
    system.fileProblem = [](const std::string& path) -> std::optional<std::string> {
        auto info = platform::lookUp(path);
        if (info) return std::nullopt;
        return info.error();
    };
    system.now = [] { return Clock::now(); };
    system.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    system.showMessage = [](const std::string& title, const std::string& text) {
        linkFailureBoxes().show(title, text);
    };
    return system;
}

}  // namespace borvant::tdx
