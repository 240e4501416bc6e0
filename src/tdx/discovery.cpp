#include "tdx/discovery.h"

#include "platform/path_text.h"
#include "tdx/case_folding.h"
#include "tdx/tdx_location.h"

namespace borvant::tdx {

std::vector<ProcessId> findProcessIDsByName(const TdxSystem& system, const std::string& name) {
    std::vector<ProcessId> ids;
    for (const auto& process : system.processSnapshot())
        if (equalFold(process.imageName, name)) ids.push_back(process.id);
    return ids;
}

WindowHandle waitForWindowByPIDs(const TdxSystem& system, const std::vector<ProcessId>& ids,
                                 std::chrono::milliseconds limit) {
    const auto deadline = system.now() + limit;
    while (system.now() < deadline) {
        for (ProcessId id : ids)
            if (WindowHandle window = system.findWindowByPID(id)) return window;
        system.sleep(windowPollPause);
    }
    return 0;
}

std::mutex& tdxStartStep() {
    static std::mutex step;
    return step;
}

Result<WindowHandle> ensureTdxWindow(const TdxSystem& system, const std::string& tdxExecutable) {
    std::unique_lock startStep(tdxStartStep());
    const auto running = findProcessIDsByName(system, executableName);
    if (!running.empty()) {
        startStep.unlock();  // a running Tdx's window is waited for beside the others
        if (WindowHandle window = waitForWindowByPIDs(system, running, runningWindowWait)) return window;
        return fail(runningWithoutWindowText);
    }
    // Left running whatever happens next; nobody waits for it to end.
    auto started = system.startProgram(tdxExecutable, parentPath(tdxExecutable));
    if (!started) return wrap(startFailedText, started.error());
    if (WindowHandle window = waitForWindowByPIDs(system, {started.value()}, startedWindowWait)) return window;
    return fail(startedWithoutWindowText);
}

}  // namespace borvant::tdx
