#pragma once
// How far a long copy has come: files and bytes done of the total, measured before the copy
// starts. Reports go out at most every tenth of a second, and once more at the end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace borvant::backup {

struct ProgressFigures {
    std::uint64_t filesDone = 0, filesTotal = 0;
    std::uint64_t bytesDone = 0, bytesTotal = 0;
    bool counting = false;  // the totals are still being counted from the folder listings
};

// Items may be copied side by side: every call takes the lock.
class CopyProgress {
public:
    using Report = std::function<void(const ProgressFigures&)>;

    explicit CopyProgress(Report report) : report_(std::move(report)) {}

    void addTotal(std::uint64_t files, std::uint64_t bytes);
    // The totals counted so far, shown while the counting goes on; done() ends the counting.
    void countedSoFar(std::uint64_t files, std::uint64_t bytes);
    void countingDone();

    void bytesCopied(std::uint64_t bytes);
    void fileCopied();
    void finish();  // the last report, whatever the throttle says

    ProgressFigures figures() {
        std::lock_guard lock(mu_);
        return figures_;
    }

private:
    void maybeReport();

    std::mutex mu_;
    Report report_;
    ProgressFigures figures_;
    std::chrono::steady_clock::time_point lastReport_{};
};

}  // namespace borvant::backup
