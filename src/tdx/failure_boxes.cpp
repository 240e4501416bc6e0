#include "tdx/failure_boxes.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "tdx/stock_code.h"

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

namespace {

// A text that quotes what a page sent. Such boxes are counted apart from the rest, so that a
// page sending junk codes fills only their share and a failure of the user's own link (no Tdx
// window, an elevated Tdx) still gets its box.
bool quotesThePage(const std::string& text) { return text.starts_with(badStockCodeText); }

}  // namespace

void FailureBoxes::show(const std::string& title, const std::string& text) {
    if (const char* notShown = claimBox(text)) {
        if (state_->log) state_->log("Stock link failure not shown, " + std::string(notShown) + ": " + text);
        return;
    }
    try {
        // Not joined: the box waits for the user, and the process must be able to end meanwhile.
        std::thread([state = state_, title, text] {
            state->showBox(title, text);
            std::lock_guard lock(state->mu);
            state->openTexts.erase(text);
        }).detach();
    } catch (const std::system_error& e) {  // no thread to be had: the text must not stay claimed
        {
            std::lock_guard lock(state_->mu);
            state_->openTexts.erase(text);
        }
        if (state_->log) state_->log("Stock link failure not shown, " + std::string(e.what()) + ": " + text);
    }
}

const char* FailureBoxes::claimBox(const std::string& text) {
    std::lock_guard lock(state_->mu);
    if (state_->openTexts.contains(text)) return "a box with the same text is open";
    const auto ofItsKind = std::count_if(state_->openTexts.begin(), state_->openTexts.end(),
                                         [&](const std::string& open) { return quotesThePage(open) == quotesThePage(text); });
    if (std::size_t(ofItsKind) >= state_->limit) return "too many boxes are open";
    state_->openTexts.insert(text);
    return nullptr;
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
