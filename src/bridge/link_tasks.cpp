#include "bridge/link_tasks.h"

#include <atomic>
#include <thread>

namespace borvant::bridge {

struct LinkTasks::State {
    LinkStock linkStock;
    std::size_t limit = 0;
    Log log;
    std::atomic<std::size_t> running{0};
};

LinkTasks::LinkTasks(LinkStock linkStock, std::size_t limit, Log log) : state_(std::make_shared<State>()) {
    state_->linkStock = std::move(linkStock);
    state_->limit = limit == 0 ? 1 : limit;
    state_->log = std::move(log);
}

void LinkTasks::start(std::string code) {
    if (state_->running.fetch_add(1) >= state_->limit) {
        state_->running.fetch_sub(1);
        if (state_->log)
            state_->log("Bridge link skipped: " + std::to_string(state_->limit) + " links are running already");
        return;
    }
    std::thread([state = state_, code = std::move(code)]() mutable {
        if (state->linkStock) state->linkStock(std::move(code));
        else if (state->log) state->log("Bridge link: no stock linking in this program");
        state->running.fetch_sub(1);
    }).detach();
}

}  // namespace borvant::bridge
