#pragma once
// The stock links that /link hands on. A link runs on a task of its own, so that one waiting
// for Tdx's window holds no other. At most `limit` run at once, so that a burst of requests
// cannot grow threads without bound; a link beyond that waits its turn in order and is never
// skipped for one that is running. The waiting line holds at most `waitingLimit` links: only a
// page that sends links faster than Tdx takes them for long meets it, and then the oldest
// waiting link gives way to the newest, with a log line, since the newest is the one the user
// asked for last. The tasks are not joined: the process must be able to end while a link
// waits for a window.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace borvant::bridge {

class LinkTasks {
public:
    using LinkStock = std::function<void(std::string)>;
    using Log = std::function<void(std::string_view)>;

    static constexpr std::size_t defaultWaitingLimit = 4096;

    LinkTasks(LinkStock linkStock, std::size_t limit, Log log, std::size_t waitingLimit = defaultWaitingLimit);
    LinkTasks(const LinkTasks&) = delete;
    LinkTasks& operator=(const LinkTasks&) = delete;

    // Never blocks.
    void start(std::string code);

    struct State;  // shared with the tasks, which may outlive this object

private:
    std::shared_ptr<State> state_;
};

}  // namespace borvant::bridge
