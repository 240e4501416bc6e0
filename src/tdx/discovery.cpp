#include "tdx/discovery.h"

#include <algorithm>
#include <optional>

#include "base/case_folding.h"
#include "base/path_text.h"
#include "tdx/installation.h"

namespace borvant::tdx {

std::vector<ProcessId> findProcessIDsByName(const TdxServices& system, const std::string& name) {
    std::vector<ProcessId> ids;
    for (const auto& process : system.processSnapshot())
        if (equalFold(process.imageName, name)) ids.push_back(process.id);
    return ids;
}

bool elevatedOutOfReach(const TdxServices& system, const std::vector<ProcessId>& ids) {
    if (system.runsElevated()) return false;
    return std::any_of(ids.begin(), ids.end(), [&](ProcessId id) { return system.processRunsElevated(id) == true; });
}

WindowHandle waitForWindowByPIDs(const TdxServices& system, const std::vector<ProcessId>& ids,
                                 std::chrono::milliseconds limit) {
    const auto deadline = system.now() + limit;
    while (system.now() < deadline) {
        for (ProcessId id : ids)
            if (WindowHandle window = system.findWindowByPID(id)) return window;
        system.sleep(windowPollPause);
    }
    return 0;
}

namespace {

// The start whose window is being waited for; read and written under the start step.
struct StartUnderWay {
    ProcessId id = 0;
    std::string executable;
    Clock::time_point deadline;
};

std::mutex& startStepMutex() {
    static std::mutex step;
    return step;
}

std::optional<StartUnderWay>& startUnderWay() {
    static std::optional<StartUnderWay> underWay;
    return underWay;
}

}  // namespace

TdxStartStep::TdxStartStep() : lock_(startStepMutex()) {}

std::chrono::milliseconds TdxStartStep::runningWindowWait(const TdxServices& system,
                                                          std::vector<ProcessId>& ids) const {
    const auto& underWay = startUnderWay();
    if (!underWay) return tdx::runningWindowWait;
    if (std::find(ids.begin(), ids.end(), underWay->id) == ids.end()) ids.push_back(underWay->id);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(underWay->deadline - system.now());
    return std::max(left, tdx::runningWindowWait);
}

bool TdxStartStep::startWaits(const std::string& tdxExecutable) const {
    const auto& underWay = startUnderWay();
    return underWay && (tdxExecutable.empty() || equalFold(underWay->executable, tdxExecutable));
}

WindowHandle TdxStartStep::waitForStartedWindow(const TdxServices& system, const std::string& tdxExecutable,
                                                ProcessId started) {
    startUnderWay() = StartUnderWay{started, tdxExecutable, system.now() + startedWindowWait};
    lock_.unlock();
    const WindowHandle window = waitForWindowByPIDs(system, {started}, startedWindowWait);
    std::lock_guard again(startStepMutex());
    if (startUnderWay() && startUnderWay()->id == started) startUnderWay().reset();
    return window;
}

Result<WindowHandle> ensureTdxWindow(const TdxServices& system, const std::string& tdxExecutable) {
    TdxStartStep step;
    auto running = findProcessIDsByName(system, executableName);
    if (!running.empty() || step.startWaits()) {
        const auto limit = step.runningWindowWait(system, running);
        step.release();  // a running Tdx's window is waited for beside the others
        if (WindowHandle window = waitForWindowByPIDs(system, running, limit)) return window;
        return fail(runningWithoutWindowText);
    }
    // Left running whatever happens next; nobody waits for it to end.
    auto started = system.startProgram(tdxExecutable, parentPath(tdxExecutable));
    if (!started) return wrap(startFailedText, started.error());
    if (WindowHandle window = step.waitForStartedWindow(system, tdxExecutable, started.value())) return window;
    return fail(startedWithoutWindowText);
}

}  // namespace borvant::tdx
