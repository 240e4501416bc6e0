#pragma once
// One backup or restore at a time: a second start while one runs is refused with a clear
// text instead of two copies writing into the same folders. The slot also carries the stop
// request of 停止 and of quitting, and lets a quit wait until the work has stopped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/result.h"

namespace borvant::backup {

inline constexpr const char* busyText = "已有备份或恢复正在进行，请等待其完成后再试";

class WorkSlot {
public:
    // Held for as long as the work runs; freed when it goes out of scope.
    class Hold {
    public:
        explicit Hold(WorkSlot* slot) : slot_(slot) {}
        Hold(Hold&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            if (slot_) slot_->release();
        }

    private:
        WorkSlot* slot_;
    };

    // The hold, or the busy text when another backup or restore runs.
    Result<Hold> take() {
        std::lock_guard lock(mu_);
        if (busy_) return fail(busyText);
        busy_ = true;
        stop_ = false;
        return Hold(this);
    }

    bool busy() {
        std::lock_guard lock(mu_);
        return busy_;
    }

    // The flag the work looks at before each file.
    const std::atomic<bool>* stopFlag() const { return &stop_; }

    // Asks the running work to stop; false when none runs.
    bool requestStop() {
        std::lock_guard lock(mu_);
        if (!busy_) return false;
        stop_ = true;
        return true;
    }

    // Stops the running work and waits until it has ended (at most `limit`); true when no
    // work runs any more.
    bool stopAndWait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        if (busy_) stop_ = true;
        return ended_.wait_for(lock, limit, [this] { return !busy_; });
    }

private:
    void release() {
        std::lock_guard lock(mu_);
        busy_ = false;
        ended_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable ended_;
    bool busy_ = false;
    std::atomic<bool> stop_{false};
};

}  // namespace borvant::backup
