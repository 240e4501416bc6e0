#pragma once
// The bridge's HTTP server on 127.0.0.1. Asio and Beast stay behind this header: they are
// costly to compile, so only the server's own files include them.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "bridge/routes.h"
#include "bridge/settings.h"

namespace borvant::bridge {

class HttpServer {
public:
    using Log = std::function<void(std::string_view)>;
    // Called once on the serving thread when serving ended; an error when it ended otherwise
    // than by a shutdown (the port taken, for one).
    using Ended = std::function<void(const Result<void>& result)>;

    // The server keeps the handler for as long as it serves, which may outlast its owner
    // after a shutdown that ran out of time.
    static std::shared_ptr<HttpServer> create(const Settings& settings, std::shared_ptr<RequestHandler> handler,
                                              Log log);
    virtual ~HttpServer() = default;

    // Starts the serving thread: it logs the start, listens and serves until shut down.
    virtual void start(Ended ended) = 0;
    // The port listened on once listening started, 0 when it failed; waits for the attempt.
    virtual int waitUntilListening() = 0;
    // What a GET /status of this process's own would show, without the round trip over
    // loopback: true when the server listens and its loop takes up work within `limit`.
    virtual bool answers(std::chrono::milliseconds limit) = 0;
    // Stops listening at once, closes idle connections and waits up to `limit` for the
    // running requests and then the server's threads; an error when they did not end in time
    // (the server then goes on answering them, and listens no more).
    virtual Result<void> shutdown(std::chrono::milliseconds limit) = 0;
};

}  // namespace borvant::bridge
