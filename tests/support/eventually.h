#pragma once
// Waiting on a state instead of for a time: a test polls what it needs until it holds. The
// limit only bounds a failure, so it is generous enough for a loaded two-core machine.
#include <chrono>
#include <thread>

namespace borvant::testing_support {

using namespace std::chrono_literals;

// Polls the condition until it holds or the limit passes; whether it held.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace borvant::testing_support
