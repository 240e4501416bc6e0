#pragma once
// A time limit that is set often and mostly later: libcurl's one timer for every exchange, a
// connection's limit for whatever step it is in. While a limit is set, the Asio timer under it
// is only ever moved earlier; when it fires before the limit it waits on, so that setting a
// later limit costs no timer operation. Clearing the limit ends the wait.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/steady_timer.hpp>

namespace borvant::platform {

class MovingDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // `passed` runs on `executor` once a limit that was set has passed. A firing may come after
    // the deadline is gone, until the loop stops: unless the owner outlives the running loop,
    // `passed` reaches it through a weak reference.
    template <class Executor>
    MovingDeadline(const Executor& executor, std::function<void()> passed)
        : state_(std::make_shared<State>(executor, std::move(passed))) {}

    ~MovingDeadline() { clear(); }
    MovingDeadline(const MovingDeadline&) = delete;
    MovingDeadline& operator=(const MovingDeadline&) = delete;

    // On the executor, as every call here.
    void set(Clock::time_point due) {
        state_->due = due;
        if (!state_->waiting || state_->timer.expiry() > due) wait(state_, due);
    }
    // No limit now. The wait under it ends too, so that it keeps no idle loop running.
    void clear() {
        state_->due.reset();
        if (!state_->waiting) return;
        state_->waiting = false;
        state_->timer.cancel();
    }

private:
    // Kept by a pending wait, so that a firing never reaches a destroyed timer.
    struct State {
        template <class Executor>
        State(const Executor& executor, std::function<void()> p) : timer(executor), passed(std::move(p)) {}
        boost::asio::steady_timer timer;
        std::function<void()> passed;
        std::optional<Clock::time_point> due;
        bool waiting = false;
    };

    static void wait(const std::shared_ptr<State>& state, Clock::time_point at) {
        state->waiting = true;
        state->timer.expires_at(at);  // a wait already pending ends as aborted
        state->timer.async_wait([state](boost::system::error_code ec) {
            if (ec == boost::asio::error::operation_aborted) return;
            state->waiting = false;
            if (!state->due) return;
            if (*state->due > Clock::now()) return wait(state, *state->due);
            state->due.reset();
            state->passed();
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace borvant::platform
