#include "bridge/http_server.h"

#include <algorithm>
#include <atomic>
#include <future>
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
#include "platform/http_exchange.h"
#include "platform/listen_socket.h"

namespace borvant::bridge {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The listener and the threads that serve: accepts connections on its own strand, each
// connection on a strand of its own, all on one io_context.
class Server final : public HttpServer, public std::enable_shared_from_this<Server> {
public:
    Server(const Settings& settings, std::shared_ptr<RequestHandler> handler, Log log)
        : registry_(std::make_shared<ConnectionRegistry>(settings, std::move(handler), std::move(log))),
          ioc_(std::max(1, settings.capacity.serverThreads)),
          acceptStrand_(asio::make_strand(ioc_)),
          acceptor_(acceptStrand_),
          acceptRetry_(acceptStrand_),
          // Every running relay's connection, and one more to each site a page may poll.
          exchanges_(platform::makeHttpExchanges(
              ioc_, settings.capacity.relays + int(settings.allowedDomains.size()))) {
        registry_->setExchanges(exchanges_.get());
    }

    ~Server() override {
        // Serving has ended (the serving thread held the last reference) or never began.
        error_code ec;
        acceptor_.close(ec);
    }

    void start(Ended ended) override {
        std::thread([self = shared_from_this(), ended = std::move(ended)] {
            Result<void> result = self->serve();
            if (ended) ended(result);
        }).detach();
    }

    int waitUntilListening() override { return listeningResult_.get(); }

    bool answers(std::chrono::milliseconds limit) override;

    Result<void> shutdown(std::chrono::milliseconds limit) override;

private:
    Result<void> serve();
    void runIo();
    void accept();
    void onAccepted(error_code ec, tcp::socket socket);
    void resumeAccepting();

    const std::shared_ptr<ConnectionRegistry> registry_;

    asio::io_context ioc_;
    asio::strand<asio::io_context::executor_type> acceptStrand_;
    tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;
    bool acceptPaused_ = false;  // on the accept strand
    // The relay's outgoing exchanges on the same loop; gone before it.
    const std::shared_ptr<platform::HttpExchanges> exchanges_;

    std::promise<int> listening_;
    std::shared_future<int> listeningResult_ = listening_.get_future().share();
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
    for (int i = 1; i < settings.capacity.serverThreads; ++i) helpers.emplace_back([this] { runIo(); });
    runIo();
    for (std::thread& t : helpers) t.join();
    return {};
}

// An exception that escapes a step of the library itself (a connection's own steps catch
// theirs) has taken its connection with it while unwinding; serving goes on.
void Server::runIo() {
    for (;;) {
        try {
            ioc_.run();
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
    acceptor_.async_accept(asio::make_strand(ioc_), [this](error_code ec, tcp::socket socket) {
        onAccepted(ec, std::move(socket));
    });
}

void Server::onAccepted(error_code ec, tcp::socket socket) {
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
        auto connection = serveConnection(registry_, std::move(socket));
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
    }
    for (auto& c : registry_->openConnections()) c->closeIfIdle();
    return registry_->waitUntilAllEnded(deadline);
}

}  // namespace

std::shared_ptr<HttpServer> HttpServer::create(const Settings& settings, std::shared_ptr<RequestHandler> handler,
                                               Log log) {
    return std::make_shared<Server>(settings, std::move(handler), std::move(log));
}

}  // namespace borvant::bridge
