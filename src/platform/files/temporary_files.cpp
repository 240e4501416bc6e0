// The temporary files that copies write beside their destination, and the removal of those
// that a copy ended midway (a kill, a power cut) left behind.
#include <atomic>
#include <optional>

#include "base/environment.h"
#include "base/path_text.h"
#include "base/text.h"
#include "platform/files/files.h"
#include "platform/process/processes.h"

namespace borvant::platform {
namespace {

constexpr std::string_view marker = ".borvant-";

bool allDigits(std::string_view text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The process id of "<name>.borvant-<id>-<n>.tmp"; nothing for any other name.
std::optional<ProcessId> writerOf(std::string_view name) {
    if (!name.ends_with(".tmp")) return std::nullopt;
    name.remove_suffix(4);
    std::size_t at = name.rfind(marker);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = name.substr(at + marker.size());
    std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view id = rest.substr(0, dash), counter = rest.substr(dash + 1);
    if (!allDigits(id) || !allDigits(counter)) return std::nullopt;
    unsigned long long value = std::stoull(std::string(id));
    if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
    return ProcessId(value);
}

// "user.ini.borvant-new-<n>": the name earlier versions gave the new content of user.ini.
// It carries no process id; no running copy of this version writes one.
bool isEarlierVersionsFile(std::string_view name) {
    std::size_t at = name.rfind(".borvant-new-");
    return at != std::string_view::npos && at > 0 &&
           allDigits(name.substr(at + std::string_view(".borvant-new-").size()));
}

// True when the id names a running process of this program (the same executable name).
class RunningCopies {
public:
    bool isRunningCopy(ProcessId id) {
        if (id == currentProcessId()) return true;
        if (!snapshot_) {
            snapshot_ = processSnapshot();
            auto own = executablePath();
            ownName_ = own ? asciiLowered(baseName(*own)) : std::string();
        }
        for (const auto& process : *snapshot_)
            if (process.id == id) return ownName_.empty() || asciiLowered(process.imageName) == ownName_;
        return false;
    }

private:
    std::optional<std::vector<RunningProcess>> snapshot_;
    std::string ownName_;
};

}  // namespace

std::string temporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + std::string(marker) + std::to_string(currentProcessId()) + "-" +
           std::to_string(counter++) + ".tmp";
}

void removeStaleTemporaries(const std::string& folder) {
    auto entries = listFolder(folder);
    if (!entries) return;
    RunningCopies running;  // the process list is taken only when a candidate turns up
    for (const auto& entry : entries.value()) {
        bool stale = isEarlierVersionsFile(entry.name);
        if (auto writer = writerOf(entry.name)) stale = !running.isRunningCopy(*writer);
        if (stale) (void)removeTree(joinPath({folder, entry.name}));
    }
}

}  // namespace borvant::platform
