#include "tdx/tdx_system.h"

#include <thread>

#include "platform/files.h"
#include "platform/stock_message.h"

namespace borvant::tdx {

TdxSystem realTdxSystem() {
    TdxSystem system;
    system.processSnapshot = platform::processSnapshot;
    system.getProcessPath = platform::processImagePath;
    system.startProgram = platform::startProgram;
    system.terminateProcess = platform::terminateProcess;
    system.findWindowByPID = platform::findWindowByPID;
    system.bringWindowToFront = platform::bringWindowToFront;
    system.postTdxStockMessage = platform::postStockMessage;
    system.fileProblem = [](const std::string& path) -> std::optional<std::string> {
        auto info = platform::lookUp(path);
        if (info) return std::nullopt;
        return info.error();
    };
    system.now = [] { return Clock::now(); };
    system.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    system.showMessage = platform::showMessage;
    return system;
}

}  // namespace borvant::tdx
