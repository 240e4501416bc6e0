#include "tdx/start_close.h"

#include "platform/path_text.h"
#include "tdx/case_folding.h"
#include "tdx/discovery.h"
#include "tdx/stock_link.h"
#include "tdx/tdx_location.h"

namespace borvant::tdx {

bool belongsToInstallation(const TdxSystem& system, ProcessId id, const std::string& tdxExecutable) {
    auto path = system.getProcessPath(id);
    return path && equalFold(path.value(), tdxExecutable);
}

Result<std::string> ActivateOrStartTdx(const TdxSystem& system, const std::string& toolFolder) {
    auto executable = tdxExecutableOf(toolFolder);
    if (!executable) return executable;

    std::unique_lock startStep(tdxStartStep());
    for (ProcessId id : findProcessIDsByName(system, executableName)) {
        if (!belongsToInstallation(system, id, executable.value())) continue;
        startStep.unlock();
        if (WindowHandle window = waitForWindowByPIDs(system, {id}, runningWindowWait))
            system.bringWindowToFront(window);
        return std::string(alreadyRunningText);
    }

    if (auto problem = system.fileProblem(executable.value())) return wrap(executableMissingText, *problem);
    auto started = system.startProgram(executable.value(), parentPath(executable.value()));
    if (!started) return wrap(startFailedText, started.error());
    WindowHandle window = waitForWindowByPIDs(system, {started.value()}, startedWindowWait);
    startStep.unlock();
    if (window) system.bringWindowToFront(window);
    return std::string(startedText);
}

Result<std::string> CloseTdx(const TdxSystem& system, const std::string& toolFolder) {
    auto executable = tdxExecutableOf(toolFolder);
    if (!executable) return executable;

    const auto running = findProcessIDsByName(system, executableName);
    if (running.empty()) return std::string(notRunningText);
    int ended = 0;
    for (ProcessId id : running)
        if (belongsToInstallation(system, id, executable.value()) && system.terminateProcess(id)) ++ended;
    if (ended == 0) return std::string(noneOfThisInstallationText);
    return "已成功退出 " + std::to_string(ended) + " 个通达信进程";
}

}  // namespace borvant::tdx
