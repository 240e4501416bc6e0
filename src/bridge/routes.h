#pragma once
// The bridge's route table: /status and /link exactly, /api/ and everything below it, /api
// redirected to /api/, and "404 page not found" for every other path.
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/http_message.h"
#include "bridge/link_tasks.h"
#include "bridge/relay.h"
#include "bridge/settings.h"

namespace borvant::bridge {

// What the server asks of the routes; the server itself knows nothing of them.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Answers that need no waiting, given on the server's own threads; nothing for a request
    // that must be answered later.
    virtual std::optional<Reply> answerAtOnce(const Request& request) = 0;
    // Answers that wait for another server (the relay's fetch): started here on the server's
    // thread, given through `writer` as the exchanges go on, and finished with its finish().
    virtual void answerLater(const Request& request, std::shared_ptr<ReplyWriter> writer,
                             platform::HttpExchanges& exchanges) = 0;
};

class BridgeRoutes final : public RequestHandler {
public:
    BridgeRoutes(RelayContext relay, LinkTasks::LinkStock linkStock)
        : relay_(std::move(relay)),
          links_(std::move(linkStock), std::size_t(relay_.settings.capacity.links), relay_.log) {}

    std::optional<Reply> answerAtOnce(const Request& request) override;
    void answerLater(const Request& request, std::shared_ptr<ReplyWriter> writer,
                     platform::HttpExchanges& exchanges) override;

private:
    RelayContext relay_;
    LinkTasks links_;
};

}  // namespace borvant::bridge
