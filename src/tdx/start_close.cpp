#include "tdx/start_close.h"

#include "base/path_text.h"
#include "tdx/discovery.h"
#include "tdx/installation.h"
#include "tdx/stock_link.h"

namespace borvant::tdx {
namespace {

bool isOwnProcess(const TdxServices& system, ProcessId id, const Installation& installation) {
    auto path = system.getProcessPath(id);
    return path && installation.isOwnExecutable(path.value());
}

}  // namespace

Result<std::string> ActivateOrStartTdx(const TdxServices& system, const std::string& toolFolder) {
    auto installation = Installation::ofTool(toolFolder);
    if (!installation) return installation.failure();
    const std::string executable = installation.value().executable();

    TdxStartStep step;
    std::vector<ProcessId> ours;
    for (ProcessId id : findProcessIDsByName(system, executableName))
        if (isOwnProcess(system, id, installation.value())) {
            ours.push_back(id);
            break;
        }
    // A start of this Tdx under way counts as running: it may not be listed by name yet.
    if (!ours.empty() || step.startWaits(executable)) {
        const auto limit = step.runningWindowWait(system, ours);
        step.release();
        if (WindowHandle window = waitForWindowByPIDs(system, ours, limit)) system.bringWindowToFront(window);
        return std::string(alreadyRunningText);
    }

    if (auto problem = system.fileProblem(executable)) return wrap(executableMissingText, *problem);
    auto started = system.startProgram(executable, parentPath(executable));
    if (!started) return wrap(startFailedText, started.error());
    if (WindowHandle window = step.waitForStartedWindow(system, executable, started.value())) system.bringWindowToFront(window);
    return std::string(startedText);
}

Result<std::string> CloseTdx(const TdxServices& system, const std::string& toolFolder) {
    auto installation = Installation::ofTool(toolFolder);
    if (!installation) return installation.failure();

    const auto running = findProcessIDsByName(system, executableName);
    if (running.empty()) return std::string(notRunningText);
    int ended = 0;
    std::vector<ProcessId> refused;
    for (ProcessId id : running) {
        if (!isOwnProcess(system, id, installation.value())) continue;
        if (system.terminateProcess(id)) ++ended;
        else refused.push_back(id);
    }
    if (ended == 0 && elevatedOutOfReach(system, refused)) return std::string(elevatedTdxCloseText);
    if (ended == 0) return std::string(noneOfThisInstallationText);
    return "已成功退出 " + std::to_string(ended) + " 个通达信进程";
}

}  // namespace borvant::tdx
