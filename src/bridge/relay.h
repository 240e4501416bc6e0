#pragma once
// The /api/ route: fetches an address of an allowed site for an allowed page and relays the
// answer, streamed, with permissive cross-origin headers and without the headers that forbid
// showing it in a frame. The fetch runs on the server's own loop, through its exchanges.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "bridge/http_message.h"
#include "bridge/settings.h"
#include "platform/net/http_exchange.h"

namespace borvant::bridge {

// At most `limit` relays fetch at once, over all the server's loops; the others wait their
// turn in order. Called on the strand of the relay's exchanges.
class RelayTurns {
public:
    explicit RelayTurns(int limit) : limit_(limit) {}
    // `start` runs on the strand of `exchanges` once it is this relay's turn (at once, or
    // later: then true); the relay calls leave() when done.
    bool enter(platform::HttpExchanges& exchanges, std::function<void()> start);
    void leave();

private:
    struct Waiting {
        platform::HttpExchanges* exchanges;
        std::function<void()> start;
    };
    void startWaitingLocked();

    const int limit_;
    std::mutex mu_;
    int running_ = 0;
    std::deque<Waiting> waiting_;
};

struct RelayContext {
    Settings settings;
    std::function<void(std::string_view)> log;
    std::shared_ptr<RelayTurns> turns = std::make_shared<RelayTurns>(settings.capacity.relays);
};

// Answers at once what needs no fetch; otherwise the fetch takes at most the exchange limit
// from the moment its turn comes, and never runs past the answer's write limit. The writer
// is finished in every case.
void relay(const RelayContext& context, const Request& request, std::shared_ptr<ReplyWriter> writer,
           platform::HttpExchanges& exchanges);

// Text of the error answers: {"error":"<what>"} and a line feed, as plain text.
Reply errorReply(int status, std::string_view what, Fields fields = {});

}  // namespace borvant::bridge
