#include "bridge/connection_registry.h"

#include <algorithm>
#include <string>

namespace borvant::bridge {

namespace {

std::int64_t ticksNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

ConnectionRegistry::ConnectionRegistry(const Settings& settings, std::shared_ptr<RequestHandler> handler, Log log)
    : settings_(settings),
      handler_(std::move(handler)),
      log_(std::move(log)) {}

ConnectionRegistry::Ticket ConnectionRegistry::enlist(std::weak_ptr<ConnectionControl> connection) {
    std::lock_guard lock(mu_);
    auto at = connections_.emplace(connections_.end(), ticksNow());
    at->connection = std::move(connection);
    return at;
}

void ConnectionRegistry::forget(Ticket ticket) {
    {
        std::lock_guard lock(mu_);
        if (ticket->evicted) --evicted_;
        if (ticket->turnedAway) --turnedAway_;
        connections_.erase(ticket);
        gone_.notify_all();
    }
    if (roomMade_) roomMade_();
}

void ConnectionRegistry::markWaiting(Ticket ticket) { ticket->waitingSince = ticksNow(); }

void ConnectionRegistry::markAnswering(Ticket ticket) {
    ticket->spoke = true;
    ticket->waitingSince = Entry::answering;
}

void ConnectionRegistry::spare(Ticket ticket) {
    std::lock_guard lock(mu_);
    if (!ticket->evicted) return;
    ticket->evicted = false;
    --evicted_;
}

void ConnectionRegistry::markTurnedAway(Ticket ticket) {
    std::lock_guard lock(mu_);
    if (ticket->turnedAway) return;
    ticket->turnedAway = true;
    ++turnedAway_;
}

bool ConnectionRegistry::turningAwayTooMany() const {
    std::lock_guard lock(mu_);
    return turnedAway_ >= maxTurnedAway;
}

bool ConnectionRegistry::overCap() const {
    std::lock_guard lock(mu_);
    return overCapLocked();
}

bool ConnectionRegistry::overCapLocked() const {
    return connections_.size() - evicted_ - turnedAway_ > std::size_t(settings_.capacity.connections);
}

std::shared_ptr<ConnectionControl> ConnectionRegistry::chooseToMakeRoom() {
    std::lock_guard lock(mu_);
    if (!overCapLocked()) return nullptr;
    // The newest waiting connection is the one room is made for; those answering are not
    // waiting at all.
    std::int64_t newest = 0;
    for (const Entry& e : connections_) {
        std::int64_t since = e.waitingSince;
        if (!e.evicted && !e.turnedAway && since != Entry::answering) newest = std::max(newest, since);
    }
    // A connection that has sent nothing yet may have its first request on the way.
    const std::int64_t freshSince =
        ticksNow() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(settings_.limits.freshConnection).count();
    Entry* chosen = nullptr;
    for (Entry& e : connections_) {
        std::int64_t since = e.waitingSince;
        if (e.evicted || e.turnedAway || since == Entry::answering || since == newest) continue;
        if (!e.spoke && since > freshSince) continue;
        if (!chosen || since < chosen->waitingSince) chosen = &e;
    }
    if (!chosen) return nullptr;
    auto oldest = chosen->connection.lock();
    if (!oldest) return nullptr;  // ending anyway
    chosen->evicted = true;
    ++evicted_;
    return oldest;
}

std::vector<std::shared_ptr<ConnectionControl>> ConnectionRegistry::openConnections() const {
    std::vector<std::shared_ptr<ConnectionControl>> open;
    std::lock_guard lock(mu_);
    for (const Entry& e : connections_)
        if (auto c = e.connection.lock()) open.push_back(std::move(c));
    return open;
}

Result<void> ConnectionRegistry::waitUntilAllEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    if (!gone_.wait_until(lock, deadline, [this] { return connections_.empty(); }))
        return fail("shutdown ran out of time: " + std::to_string(connections_.size()) +
                    " connection(s) still answering");
    return {};
}

}  // namespace borvant::bridge
