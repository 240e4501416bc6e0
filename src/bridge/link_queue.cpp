#include "bridge/link_queue.h"

#include <deque>
#include <mutex>
#include <thread>

namespace borvant::bridge {

struct LinkQueue::State {
    LinkStock linkStock;
    std::size_t capacity = 0;
    Log log;

    std::mutex mu;
    std::deque<std::string> waiting;
    bool workerRunning = false;
};

namespace {

// Runs links until none is waiting, then ends; push starts a new one when needed.
void runLinks(std::shared_ptr<LinkQueue::State> state);

}  // namespace

LinkQueue::LinkQueue(LinkStock linkStock, std::size_t capacity, Log log) : state_(std::make_shared<State>()) {
    state_->linkStock = std::move(linkStock);
    state_->capacity = capacity == 0 ? 1 : capacity;
    state_->log = std::move(log);
}

// Links already asked for still run: the page was told "ok".
LinkQueue::~LinkQueue() = default;

void LinkQueue::push(std::string code) {
    bool dropped = false;
    bool startWorker = false;
    {
        std::lock_guard lock(state_->mu);
        if (state_->waiting.size() >= state_->capacity) {
            state_->waiting.pop_front();
            dropped = true;
        }
        state_->waiting.push_back(std::move(code));
        if (!state_->workerRunning) {
            state_->workerRunning = true;
            startWorker = true;
        }
    }
    if (dropped && state_->log) state_->log("Bridge link skipped: too many waiting, a later one replaces it");
    if (startWorker) std::thread(runLinks, state_).detach();
}

namespace {

void runLinks(std::shared_ptr<LinkQueue::State> state) {
    for (;;) {
        std::string code;
        {
            std::lock_guard lock(state->mu);
            if (state->waiting.empty()) {
                state->workerRunning = false;
                return;
            }
            code = std::move(state->waiting.front());
            state->waiting.pop_front();
        }
        if (state->linkStock) state->linkStock(std::move(code));
        else if (state->log) state->log("Bridge link: no stock linking in this program");
    }
}

}  // namespace

}  // namespace borvant::bridge
