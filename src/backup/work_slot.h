#pragma once
// One backup or restore at a time: a second start while one runs is refused with a clear
// text instead of two copies writing into the same folders.
#include <atomic>

#include "platform/result.h"

namespace borvant::backup {

inline constexpr const char* busyText = "已有备份或恢复正在进行，请等待其完成后再试";

class WorkSlot {
public:
    // Held for as long as the work runs; freed when it goes out of scope.
    class Hold {
    public:
        explicit Hold(std::atomic<bool>* busy) : busy_(busy) {}
        Hold(Hold&& other) noexcept : busy_(other.busy_) { other.busy_ = nullptr; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            if (busy_) busy_->store(false);
        }

    private:
        std::atomic<bool>* busy_;
    };

    // The hold, or the busy text when another backup or restore runs.
    Result<Hold> take() {
        bool expected = false;
        if (!busy_.compare_exchange_strong(expected, true)) return fail(busyText);
        return Hold(&busy_);
    }

private:
    std::atomic<bool> busy_{false};
};

}  // namespace borvant::backup
