#include "bridge/http_server.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "bridge/connection_registry.h"
#include "bridge/http_connection.h"
#include "platform/net/http_exchange.h"
#include "platform/net/listen_socket.h"

namespace borvant::bridge {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// One io thread's loop: its own io_context, which that thread alone runs, and its own
// outgoing exchanges. A connection and the relays it asks for stay on one loop, so no step
// waits for another thread: a shared loop spends more on handing work between threads than
// the second thread gives.
struct Loop {
    explicit Loop(int keptConnections)
        : ioc(1), exchanges(platform::makeHttpExchanges(ioc, keptConnections)), open(asio::make_work_guard(ioc)) {}
    asio::io_context ioc;
    // Gone before the loop, once it no longer runs.
    const std::shared_ptr<platform::HttpExchanges> exchanges;
    // Runs the loop while it has no connection, until the server stops.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> open;
};

std::vector<std::unique_ptr<Loop>> makeLoops(const Settings& settings) {
    // Every running relay's connection, and one more to each site a page may poll.
    int kept = settings.capacity.relays + int(settings.allowedDomains.size());
    std::vector<std::unique_ptr<Loop>> loops;
    for (int i = 0; i < std::max(1, settings.capacity.serverThreads); ++i) loops.push_back(std::make_unique<Loop>(kept));
    return loops;
}

// The listener and the threads that serve: accepts connections on its own strand of the
// first loop, and hands each to the loops in turn, on a strand of its own there.
class Server final : public HttpServer, public std::enable_shared_from_this<Server> {
public:
    Server(const Settings& settings, std::shared_ptr<RequestHandler> handler, Log log)
        : registry_(std::make_shared<ConnectionRegistry>(settings, std::move(handler), std::move(log))),
          loops_(makeLoops(settings)),
          acceptStrand_(asio::make_strand(loops_.front()->ioc)),
          acceptor_(acceptStrand_),
          acceptRetry_(acceptStrand_) {}

    ~Server() override {
        // Serving has ended: joined by a shutdown, or on the serving thread itself, which held
        // the last reference after a shutdown that ran out of time. Or it never began.
        if (serving_.joinable()) serving_.detach();
        error_code ec;
        acceptor_.close(ec);
    }

    void start(Ended ended) override {
        std::lock_guard lock(joining_);
        serving_ = std::thread([self = shared_from_this(), ended = std::move(ended)] {
            Result<void> result = self->serve();
            if (ended) ended(result);
            self->served_.set_value();
        });
    }

    int waitUntilListening() override { return listeningResult_.get(); }

    bool answers(std::chrono::milliseconds limit) override;

    Result<void> shutdown(std::chrono::milliseconds limit) override;

private:
    Result<void> serve();
    void runIo(Loop& loop);
    void accept();
    void onAccepted(error_code ec, tcp::socket socket, Loop& loop);
    void resumeAccepting();

    const std::shared_ptr<ConnectionRegistry> registry_;

    const std::vector<std::unique_ptr<Loop>> loops_;
    asio::strand<asio::io_context::executor_type> acceptStrand_;
    tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;
    bool acceptPaused_ = false;  // on the accept strand
    std::size_t nextLoop_ = 0;   // on the accept strand

    std::promise<int> listening_;
    std::shared_future<int> listeningResult_ = listening_.get_future().share();

    std::thread serving_;
    std::promise<void> served_;  // the serving thread has nothing left to do but end
    std::shared_future<void> servedResult_ = served_.get_future().share();
    std::mutex joining_;  // over serving_
};

Result<void> Server::serve() {
    const Settings& settings = registry_->settings();
    std::string address = "127.0.0.1:" + std::to_string(settings.port);
    registry_->log("Starting bridge server on " + address);

    error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(settings.port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        platform::keepPortExclusive(static_cast<std::uintptr_t>(acceptor_.native_handle()));
        platform::keepFromChildren(static_cast<std::uintptr_t>(acceptor_.native_handle()));
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor_.close();
        for (auto& loop : loops_) loop->open.reset();
        listening_.set_value(0);
        return fail("listen tcp " + address + ": " + ec.message());
    }
    registry_->setPort(acceptor_.local_endpoint().port());
    listening_.set_value(registry_->port());

    // A connection that ends may let a paused accept go on.
    registry_->whenRoomMade([weak = weak_from_this()] {
        if (auto self = weak.lock()) asio::post(self->acceptStrand_, [self] { self->resumeAccepting(); });
    });
    asio::dispatch(acceptStrand_, [this] { accept(); });
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < loops_.size(); ++i) helpers.emplace_back([this, i] { runIo(*loops_[i]); });
    runIo(*loops_.front());
    for (std::thread& t : helpers) t.join();
    return {};
}

// An exception that escapes a step of the library itself (a connection's own steps catch
// theirs) has taken its connection with it while unwinding; serving goes on.
void Server::runIo(Loop& loop) {
    for (;;) {
        try {
            loop.ioc.run();
            return;
        } catch (const std::exception& e) {
            registry_->log("Bridge connection error: " + std::string(e.what()));
        } catch (...) {
            registry_->log("Bridge connection error: unknown exception");
        }
    }
}

void Server::accept() {
    if (registry_->stopping() || !acceptor_.is_open()) return;
    // Beyond the cap a newcomer is turned away when no connection can make room for it; only
    // while too many are being turned away does the next wait in the backlog.
    if (registry_->turningAwayTooMany()) {
        acceptPaused_ = true;  // resumed when a connection ends
        return;
    }
    Loop& loop = *loops_[nextLoop_++ % loops_.size()];
    acceptor_.async_accept(asio::make_strand(loop.ioc), [this, &loop](error_code ec, tcp::socket socket) {
        onAccepted(ec, std::move(socket), loop);
    });
}

void Server::onAccepted(error_code ec, tcp::socket socket, Loop& loop) {
    if (ec == asio::error::operation_aborted || registry_->stopping()) return;
    if (ec) {
        // Out of descriptors and the like: try again shortly rather than give up serving.
        acceptRetry_.expires_after(std::chrono::milliseconds(50));
        acceptRetry_.async_wait([this](error_code e) {
            if (!e) accept();
        });
        return;
    }
    platform::keepFromChildren(static_cast<std::uintptr_t>(socket.native_handle()));
    try {
        auto connection = serveConnection(registry_, std::move(socket), *loop.exchanges);
        if (registry_->overCap()) {
            if (auto oldest = registry_->chooseToMakeRoom()) oldest->closeIfWaiting();
            else connection->turnAway();
        }
    } catch (const std::exception& e) {
        registry_->log("Bridge connection error: " + std::string(e.what()));
    }
    accept();
}

void Server::resumeAccepting() {
    if (!acceptPaused_) return;
    acceptPaused_ = false;
    accept();
}

bool Server::answers(std::chrono::milliseconds limit) {
    if (waitUntilListening() == 0 || registry_->stopping()) return false;
    // Taken up where connections are accepted. A loop that never takes it leaves it queued;
    // one that ends destroys it, which breaks the promise.
    auto taken = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = taken->get_future();
    asio::post(acceptStrand_, [this, taken] { taken->set_value(acceptor_.is_open() && !registry_->stopping()); });
    if (answer.wait_for(limit) != std::future_status::ready) return false;
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return false;
    }
}

Result<void> Server::shutdown(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    if (waitUntilListening() == 0) return {};
    // A second shutdown (after one that ran out of time) finds the listener closed already,
    // and perhaps the io threads gone with the last connection.
    if (registry_->stop()) {
        std::promise<void> closed;
        asio::dispatch(acceptStrand_, [this, &closed] {
            error_code ec;
            acceptor_.close(ec);
            acceptRetry_.cancel();
            closed.set_value();
        });
        closed.get_future().wait();
        // Each loop ends once its last connection has.
        for (auto& loop : loops_) loop->open.reset();
    }
    for (auto& c : registry_->openConnections()) c->closeIfIdle();
    if (Result<void> ended = registry_->waitUntilAllEnded(deadline); !ended) return ended;
    // The loops end with their last connection, and their threads then let go of the loops'
    // exchanges. Nothing of the server may run on after this returns: a process that exits
    // next destroys what such a thread would still use.
    if (servedResult_.wait_until(deadline) != std::future_status::ready)
        return fail("shutdown ran out of time: the server's threads still run");
    std::lock_guard lock(joining_);
    if (serving_.joinable()) serving_.join();
    return {};
}

}  // namespace

std::shared_ptr<HttpServer> HttpServer::create(const Settings& settings, std::shared_ptr<RequestHandler> handler,
                                               Log log) {
    return std::make_shared<Server>(settings, std::move(handler), std::move(log));
}

}  // namespace borvant::bridge
