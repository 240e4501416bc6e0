#pragma once
// The stock links that /link hands on. One link runs at a time, in the order asked, so two
// links never race to start Tdx; a burst cannot grow threads or memory: beyond `capacity`
// waiting links the oldest waiting one gives way, because a later link replaces what Tdx
// shows anyway. The worker thread is not joined: a link may wait on a message box that only
// the user closes, and the process must still be able to end.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace borvant::bridge {

class LinkQueue {
public:
    using LinkStock = std::function<void(std::string)>;
    using Log = std::function<void(std::string_view)>;

    LinkQueue(LinkStock linkStock, std::size_t capacity, Log log);
    ~LinkQueue();
    LinkQueue(const LinkQueue&) = delete;
    LinkQueue& operator=(const LinkQueue&) = delete;

    // Never blocks.
    void push(std::string code);

    struct State;  // shared with the worker, which may outlive the queue

private:
    std::shared_ptr<State> state_;
};

}  // namespace borvant::bridge
