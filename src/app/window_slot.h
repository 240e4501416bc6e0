#pragma once
// The application's handle on the window: empty until start-up stores it, then never
// changed. A request to show the window that comes before is remembered for start-up.
#include <atomic>
#include <mutex>

#include "shell/shell.h"

namespace borvant {

class WindowSlot {
public:
    // The context, or nothing before start-up; any thread.
    shell::Context* get() const { return context_.load(); }

    // Stores the context, once. True when a request to show the window came before it, which
    // the caller then carries out; the request is forgotten.
    bool store(shell::Context& context) {
        std::lock_guard lock(mu_);
        if (context_.load()) return false;
        context_.store(&context);
        bool pending = pending_;
        pending_ = false;
        return pending;
    }

    // The context; before start-up, nothing, and the request is remembered for start-up.
    shell::Context* getOrRemember() {
        std::lock_guard lock(mu_);
        if (!context_.load()) pending_ = true;
        return context_.load();
    }

    bool pending() const {
        std::lock_guard lock(mu_);
        return pending_;
    }

private:
    mutable std::mutex mu_;  // orders a request against start-up's store
    std::atomic<shell::Context*> context_{nullptr};
    bool pending_ = false;
};

}  // namespace borvant
