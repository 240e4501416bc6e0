#include "tdx/failure_boxes.h"

#include <mutex>
#include <set>
#include <thread>

#include "platform/log.h"

namespace borvant::tdx {

struct FailureBoxes::State {
    platform::ShowMessage showBox;
    Log log;
    std::size_t limit = 0;
    mutable std::mutex mu;
    std::set<std::string> openTexts;  // the text of each open box
};

FailureBoxes::FailureBoxes(platform::ShowMessage showBox, Log log, std::size_t limit)
    : state_(std::make_shared<State>()) {
    state_->showBox = std::move(showBox);
    state_->log = std::move(log);
    state_->limit = limit == 0 ? 1 : limit;
}

void FailureBoxes::show(const std::string& title, const std::string& text) {
    {
        std::lock_guard lock(state_->mu);
        const char* notShown = state_->openTexts.contains(text) ? "a box with the same text is open"
                               : state_->openTexts.size() >= state_->limit ? "too many boxes are open"
                                                                           : nullptr;
        if (notShown) {
            if (state_->log) state_->log("Stock link failure not shown, " + std::string(notShown) + ": " + text);
            return;
        }
        state_->openTexts.insert(text);
    }
    // Not joined: the box waits for the user, and the process must be able to end meanwhile.
    std::thread([state = state_, title, text] {
        state->showBox(title, text);
        std::lock_guard lock(state->mu);
        state->openTexts.erase(text);
    }).detach();
}

std::size_t FailureBoxes::open() const {
    std::lock_guard lock(state_->mu);
    return state_->openTexts.size();
}

FailureBoxes& linkFailureBoxes() {
    static FailureBoxes* boxes = new FailureBoxes(platform::showMessage, logLine);  // never destroyed
    return *boxes;
}

}  // namespace borvant::tdx
