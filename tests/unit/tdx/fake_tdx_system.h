#pragma once
// A TdxServices over a made-up process list, window list and clock, for the logic tests.
// Time passes only through sleep(); every call that acts is written to `calls`.
#include <algorithm>
#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "tdx/tdx_system.h"

namespace borvant::tdx {

struct FakeProcess {
    FakeProcess(ProcessId id, std::string name = "TdxW.exe", std::optional<std::string> path = std::nullopt,
                WindowHandle window = 0, std::chrono::milliseconds windowAfter = {})
        : id(id), name(std::move(name)), path(std::move(path)), window(window), windowAfter(windowAfter) {}

    ProcessId id;
    std::string name;
    std::optional<std::string> path;                // nothing: the path cannot be read
    WindowHandle window;                            // 0: no visible window ever
    std::chrono::milliseconds windowAfter;          // the window turns up this long after t0
    bool terminable = true;
    std::optional<bool> elevated = false;           // nothing: the system does not say
};

class FakeWorld {
public:
    std::vector<FakeProcess> processes;
    std::vector<std::string> calls;
    std::vector<std::string> existingFiles;         // fileProblem() reports every other path
    std::string startError;                         // when set, startProgram fails with it
    FakeProcess startedProcess{900, "TdxW.exe", std::nullopt, 900};  // what startProgram adds
    std::string postError;                          // when set, posting fails with it
    std::vector<std::pair<std::string, std::string>> messages;
    int windowLookups = 0;
    bool weRunElevated = false;
    // Run once, inside the first pause that reaches `laterAt`: another call that comes meanwhile.
    std::function<void()> later;
    std::chrono::milliseconds laterAt{};

    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock - Clock::time_point{});
    }

    TdxServices system() {
        TdxServices s;
        s.processSnapshot = [this] {
            std::vector<platform::RunningProcess> list;
            for (const auto& p : processes) list.push_back({p.id, p.name});
            return list;
        };
        s.getProcessPath = [this](ProcessId id) -> Result<std::string> {
            const FakeProcess* p = find(id);
            if (!p || !p->path) return fail("Access is denied.");
            return *p->path;
        };
        s.startProgram = [this](const std::string& program, const std::string& folder) -> Result<ProcessId> {
            calls.push_back("start " + program + " in " + folder);
            if (!startError.empty()) return fail(startError);
            FakeProcess started = startedProcess;
            started.windowAfter += elapsed();
            processes.push_back(started);
            return started.id;
        };
        s.terminateProcess = [this](ProcessId id) {
            calls.push_back("terminate " + std::to_string(id));
            const FakeProcess* p = find(id);
            if (!p || !p->terminable) return false;
            processes.erase(std::remove_if(processes.begin(), processes.end(),
                                           [id](const FakeProcess& q) { return q.id == id; }),
                            processes.end());
            return true;
        };
        s.findWindowByPID = [this](ProcessId id) -> WindowHandle {
            ++windowLookups;
            const FakeProcess* p = find(id);
            return p && p->window && elapsed() >= p->windowAfter ? p->window : 0;
        };
        s.bringWindowToFront = [this](WindowHandle w) { calls.push_back("front " + std::to_string(w)); };
        s.runsElevated = [this] { return weRunElevated; };
        s.processRunsElevated = [this](ProcessId id) -> std::optional<bool> {
            const FakeProcess* p = find(id);
            return p ? p->elevated : std::nullopt;
        };
        s.postTdxStockMessage = [this](std::uint32_t n) -> Result<void> {
            calls.push_back("post " + std::to_string(n));
            if (!postError.empty()) return fail(postError);
            return {};
        };
        s.fileProblem = [this](const std::string& path) -> std::optional<std::string> {
            if (std::find(existingFiles.begin(), existingFiles.end(), path) != existingFiles.end())
                return std::nullopt;
            return "stat " + path + ": No such file or directory";
        };
        s.now = [this] { return clock; };
        s.sleep = [this](std::chrono::milliseconds pause) {
            if (pause != std::chrono::milliseconds(200)) calls.push_back("sleep " + std::to_string(pause.count()));
            clock += pause;
            if (later && elapsed() >= laterAt) std::exchange(later, nullptr)();
        };
        s.showMessage = [this](const std::string& title, const std::string& text) {
            messages.emplace_back(title, text);
        };
        return s;
    }

private:
    const FakeProcess* find(ProcessId id) const {
        for (const auto& p : processes)
            if (p.id == id) return &p;
        return nullptr;
    }

    Clock::time_point clock{};
};

}  // namespace borvant::tdx
