#pragma once
// The stock links that /link hands on, each on a task of its own: a link that waits on its
// message box holds no other link. At most `limit` run at once, so a burst of requests cannot
// grow threads without bound; beyond it a link is skipped, with a log line. The tasks are not
// joined: a link may wait on a message box that only the user closes, and the process must
// still be able to end.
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

    LinkTasks(LinkStock linkStock, std::size_t limit, Log log);
    LinkTasks(const LinkTasks&) = delete;
    LinkTasks& operator=(const LinkTasks&) = delete;

    // Never blocks.
    void start(std::string code);

    struct State;  // shared with the tasks, which may outlive this object

private:
    std::shared_ptr<State> state_;
};

}  // namespace borvant::bridge
