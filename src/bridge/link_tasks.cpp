#include "bridge/link_tasks.h"

#include <deque>
#include <mutex>
#include <thread>

namespace borvant::bridge {

struct LinkTasks::State {
    LinkStock linkStock;
    std::size_t limit = 0;
    std::size_t waitingLimit = 0;
    Log log;
    std::mutex mu;
    std::size_t running = 0;
    std::deque<std::string> waiting;
};

namespace {

// One task: its own link, then the waiting ones in order until none is left.
void runLinks(const std::shared_ptr<LinkTasks::State>& state, std::string code) {
    for (;;) {
        if (state->linkStock) state->linkStock(std::move(code));
        else if (state->log) state->log("Bridge link: no stock linking in this program");
        std::lock_guard lock(state->mu);
        if (state->waiting.empty()) {
            --state->running;
            return;
        }
        code = std::move(state->waiting.front());
        state->waiting.pop_front();
    }
}

}  // namespace

LinkTasks::LinkTasks(LinkStock linkStock, std::size_t limit, Log log, std::size_t waitingLimit)
    : state_(std::make_shared<State>()) {
    state_->linkStock = std::move(linkStock);
    state_->limit = limit == 0 ? 1 : limit;
    state_->waitingLimit = waitingLimit == 0 ? 1 : waitingLimit;
    state_->log = std::move(log);
}

void LinkTasks::start(std::string code) {
    {
        std::lock_guard lock(state_->mu);
        if (state_->running >= state_->limit) {
            if (state_->waiting.size() >= state_->waitingLimit) {
                state_->waiting.pop_front();
                if (state_->log)
                    state_->log("Bridge link dropped: " + std::to_string(state_->waitingLimit) +
                                " links were waiting already; the oldest gave way");
            }
            state_->waiting.push_back(std::move(code));
            return;
        }
        ++state_->running;
    }
    std::thread(runLinks, state_, std::move(code)).detach();
}

}  // namespace borvant::bridge
