#pragma once
// Outgoing GET requests of the bridge's relay, driven from the server's own event loop: every
// call of a receiver comes on the exchanges' strand, a receiver that can take no more pauses
// its exchange until resumed, redirects are not followed (the caller checks every hop and
// asks again), and connections to a host stay open for the next exchange to it.
// Linux: libcurl's multi interface with its sockets and timer on the loop. Windows: WinHTTP in
// its asynchronous mode, each completion handed from WinHTTP's threads to the strand.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/net/http_get.h"

namespace boost::asio {
class io_context;
}

namespace borvant::platform {

// What receives one exchange, on the exchanges' strand.
class ExchangeReceiver {
public:
    virtual ~ExchangeReceiver() = default;
    // false: no body is wanted (a redirect, a HEAD request); the exchange ends without error.
    virtual bool onHead(const HttpResponseHead& head) = 0;
    // false: not taken now; the same bytes come again once the exchange is resumed.
    virtual bool onBody(std::string_view bytes) = 0;
    // The exchange ended, with an English reason for the log when it failed. The last call.
    virtual void onEnd(const Result<void>& result) = 0;
};

class Exchange {
public:
    virtual ~Exchange() = default;
    // After onBody refused bytes: deliver them again.
    virtual void resume() = 0;
    // Ends the exchange at once; the receiver hears nothing more.
    virtual void cancel() = 0;
};

class HttpExchanges {
public:
    virtual ~HttpExchanges() = default;
    // Runs `step` on the exchanges' strand, where get, resume and cancel must be called.
    virtual void post(std::function<void()> step) = 0;
    // Runs `step` on the strand at `when`, or soon after, unless the returned function (to be
    // called on the strand) cancels it first.
    virtual std::function<void()> postAt(std::chrono::steady_clock::time_point when, std::function<void()> step) = 0;
    // Starts the exchange; it keeps the receiver until onEnd or cancel.
    virtual std::shared_ptr<Exchange> get(const HttpGetRequest& request, std::shared_ptr<ExchangeReceiver> receiver) = 0;
};

// Exchanges on a strand of `loop`; destroyed before it, once it no longer runs. Up to
// `keptConnections` connections, over all hosts, stay open for the next exchange.
std::shared_ptr<HttpExchanges> makeHttpExchanges(boost::asio::io_context& loop, int keptConnections);

}  // namespace borvant::platform
