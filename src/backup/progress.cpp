#include "backup/progress.h"

namespace borvant::backup {

void CopyProgress::addTotal(std::uint64_t files, std::uint64_t bytes) {
    std::lock_guard lock(mu_);
    figures_.filesTotal += files;
    figures_.bytesTotal += bytes;
}

void CopyProgress::countedSoFar(std::uint64_t files, std::uint64_t bytes) {
    std::lock_guard lock(mu_);
    figures_.counting = true;
    figures_.filesTotal = files;
    figures_.bytesTotal = bytes;
    maybeReport();
}

void CopyProgress::countingDone() {
    std::lock_guard lock(mu_);
    figures_.counting = false;
    if (report_) report_(figures_);
}

void CopyProgress::bytesCopied(std::uint64_t bytes) {
    std::lock_guard lock(mu_);
    figures_.bytesDone += bytes;
    maybeReport();
}

void CopyProgress::fileCopied() {
    std::lock_guard lock(mu_);
    ++figures_.filesDone;
    maybeReport();
}

void CopyProgress::finish() {
    std::lock_guard lock(mu_);
    if (report_) report_(figures_);
}

void CopyProgress::maybeReport() {
    auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ < std::chrono::milliseconds(100)) return;
    lastReport_ = now;
    if (report_) report_(figures_);
}

}  // namespace borvant::backup
