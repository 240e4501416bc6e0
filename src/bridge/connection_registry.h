#pragma once
// What the bridge's connections share with the server that accepted them: the settings, the
// route handler, the log, and the list of open connections (which one to close when there are too many, and when the last has gone).
// Knows nothing of sockets, so the choices it makes can be tried on their own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/routes.h"
#include "bridge/settings.h"
#include "platform/net/http_exchange.h"

namespace borvant::bridge {

// What the registry may ask of a connection; both run later, on the connection's own thread.
class ConnectionControl {
public:
    virtual ~ConnectionControl() = default;
    // On shutdown: a connection between requests closes; one answering finishes first.
    virtual void closeIfIdle() = 0;
    // For a newer connection at the cap: closes unless a request has begun to arrive
    // meanwhile (its bytes waiting count), in which case it is spared and serves it.
    virtual void closeIfWaiting() = 0;
    // When no connection can make room for it: it answers 503 at once and closes, without
    // serving a request. What it was sent is read and dropped, so that the answer is not lost
    // to a reset.
    virtual void turnAway() = 0;
};

class ConnectionRegistry {
    struct Entry;

public:
    using Log = std::function<void(std::string_view)>;
    using Ticket = std::list<Entry>::iterator;

    ConnectionRegistry(const Settings& settings, std::shared_ptr<RequestHandler> handler, Log log);

    const Settings& settings() const { return settings_; }
    RequestHandler& handler() { return *handler_; }
    void log(std::string_view line) const {
        if (log_) log_(line);
    }
    // The port listened on, for the requests to know where they came in.
    int port() const { return port_; }
    void setPort(int port) { port_ = port; }
    // Once stopping, answers close their connections and no connection is accepted.
    bool stopping() const { return stopping_; }
    // Stops; false when it was stopping already.
    bool stop() { return !stopping_.exchange(true); }

    // A new connection, waiting for its first request from now on.
    Ticket enlist(std::weak_ptr<ConnectionControl> connection);
    // The connection has ended; whenRoomMade's function then runs.
    void forget(Ticket ticket);
    void markWaiting(Ticket ticket);
    // From the first byte of a request to the end of its answer.
    void markAnswering(Ticket ticket);
    // A connection told to close that found a request arriving: it counts again.
    void spare(Ticket ticket);
    // A connection answering 503 and closing: it no longer counts against the cap.
    void markTurnedAway(Ticket ticket);
    // So many are being turned away at once that the server accepts no more until one ends.
    bool turningAwayTooMany() const;
    void whenRoomMade(std::function<void()> roomMade) { roomMade_ = std::move(roomMade); }

    // More connections than the cap, not counting those already told to close.
    bool overCap() const;
    // Beyond the cap, the connection that has waited longest for a request (idle between
    // requests, or one that has sent nothing for `limits.freshConnection`) is chosen to close
    // for the newest: idle connections of other programs cannot keep a page out. Connections
    // reading or answering a request are left alone, and so is a new one whose request may be
    // on its way. Nothing when at or below the cap or when none can be chosen (the newest is
    // then turned away).
    std::shared_ptr<ConnectionControl> chooseToMakeRoom();
    std::vector<std::shared_ptr<ConnectionControl>> openConnections() const;
    // Until every connection has ended, at most until `deadline`: an error naming how many
    // are still answering.
    Result<void> waitUntilAllEnded(std::chrono::steady_clock::time_point deadline);

private:
    struct Entry {
        explicit Entry(std::int64_t since) : waitingSince(since) {}
        std::weak_ptr<ConnectionControl> connection;
        // Since when it has waited for a request (steady clock ticks); `answering` while it answers.
        std::atomic<std::int64_t> waitingSince;
        std::atomic<bool> spoke{false};  // it has sent a request
        bool evicted = false;     // chosen to close, not yet gone
        bool turnedAway = false;  // answering 503 and closing
        static constexpr std::int64_t answering = INT64_MAX;
    };

    bool overCapLocked() const;
    // Connections turned away at once before accepting pauses.
    static constexpr std::size_t maxTurnedAway = 64;

    const Settings settings_;
    const std::shared_ptr<RequestHandler> handler_;
    const Log log_;
    std::atomic<int> port_{0};
    std::atomic<bool> stopping_{false};
    std::function<void()> roomMade_;  // set before the first connection

    mutable std::mutex mu_;
    std::condition_variable gone_;
    std::list<Entry> connections_;
    std::size_t evicted_ = 0;
    std::size_t turnedAway_ = 0;
};

}  // namespace borvant::bridge
