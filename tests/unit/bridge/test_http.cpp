#include "test_http.h"

#include <algorithm>
#include <list>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <zlib.h>

namespace borvant::bridge::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return beast::iequals(a, b);
}

// An absent header and one with an empty value both give ""; countOf tells them apart.
std::string firstOf(const Headers& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return {};
}

int countOf(const Headers& headers, std::string_view name) {
    return int(std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); }));
}

// Keeps repeated names as separate entries, which countOf relies on, and copies the text because
// the views point into a parser that goes away.
template <class Fields>
Headers headersOf(const Fields& fields) {
    Headers out;
    for (const auto& f : fields) out.emplace_back(std::string(f.name_string()), std::string(f.value()));
    return out;
}

tcp::endpoint loopback(int port) { return {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}; }

}  // namespace

std::string ClientResponse::header(std::string_view name) const { return firstOf(headers, name); }
int ClientResponse::count(std::string_view name) const { return countOf(headers, name); }
std::string OriginRequest::header(std::string_view name) const { return firstOf(headers, name); }
int OriginRequest::count(std::string_view name) const { return countOf(headers, name); }

std::string OriginRequest::path() const {
    std::string_view t = target;
    if (std::size_t scheme = t.find("://"); scheme != std::string_view::npos) {
        t = t.substr(scheme + 3);
        std::size_t slash = t.find('/');
        t = slash == std::string_view::npos ? "/" : t.substr(slash);
    }
    return std::string(t.substr(0, t.find('?')));
}

// Each step starts the next from its completion handler, so the first failure leaves nothing
// pending and run() returns. The status stays 0 unless a whole head was read.
ClientResponse fetch(int port, const ClientRequest& request, std::chrono::milliseconds limit) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    http::request<http::string_body> message;
    message.method_string(request.method);
    message.target(request.target);
    message.version(request.version);
    std::string host = request.host.value_or("127.0.0.1:" + std::to_string(port));
    if (!host.empty()) message.set(http::field::host, host);
    // insert adds a line where set would replace one, so a test can send the same name twice, even
    // a second Host.
    for (const auto& [n, v] : request.headers) message.insert(n, v);
    message.body() = request.body;
    // Sets the framing headers from the body; a POST with an empty body still declares
    // Content-Length: 0.
    if (!request.body.empty() || request.method == "POST") message.prepare_payload();

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Beast's default limit would turn a large answer into a read error.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.header_limit(1u << 20);  // what a relay hands on may be large
    // An answer to HEAD may declare a length with no body behind it; without this the parser would
    // wait for those bytes until the limit.
    if (request.method == "HEAD") parser.skip(true);
    ClientResponse response;

    // Set once, so connecting, writing and reading share a single time limit.
    stream.expires_after(limit);
    stream.async_connect(loopback(port), [&](beast::error_code ec) {
        if (ec) return;
        http::async_write(stream, message, [&](beast::error_code ec2, std::size_t) {
            if (ec2) return;
            http::async_read_header(stream, buffer, parser, [&](beast::error_code ec3, std::size_t) {
                if (ec3) return;
                response.status = parser.get().result_int();
                response.headers = headersOf(parser.get().base());
                if (parser.is_done()) {
                    response.complete = true;
                    return;
                }
                http::async_read(stream, buffer, parser, [&](beast::error_code ec4, std::size_t) {
                    // The body is taken even on an error: a declared length of 10 with "part"
                    // received gives complete == false and body "part".
                    response.complete = !ec4;
                    response.body = parser.get().body();
                });
            });
        });
    });
    ioc.run();
    if (response.status != 0 && response.body.empty()) response.body = parser.get().body();
    return response;
}

struct RawClient::State {
    asio::io_context ioc;
    // Built on ioc, so it has to be declared after it and is destroyed before it.
    tcp::socket socket{ioc};
};

RawClient::RawClient(int port) : state_(std::make_unique<State>()) {
    beast::error_code ec;
    // A failed connect is not reported here; it shows when send returns false.
    state_->socket.connect(loopback(port), ec);
}

RawClient::~RawClient() = default;

bool RawClient::send(std::string_view bytes) {
    beast::error_code ec;
    asio::write(state_->socket, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
}

std::string RawClient::readUntilClosed(std::chrono::milliseconds limit, bool& closed) {
    return readUntil({}, limit, closed);
}

std::string RawClient::readUntil(std::string_view text, std::chrono::milliseconds limit, bool& closed) {
    std::string received;
    closed = false;
    char chunk[4096];
    asio::steady_timer timer(state_->ioc, limit);
    std::function<void()> readMore = [&] {
        state_->socket.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
            received.append(chunk, n);
            if (ec) {
                closed = ec != asio::error::operation_aborted;
                timer.cancel();
                return;
            }
            if (!text.empty() && received.find(text) != std::string::npos) {
                timer.cancel();
                return;
            }
            readMore();
        });
    };
    readMore();
    timer.async_wait([&](beast::error_code ec) {
        if (!ec) state_->socket.cancel();
    });
    state_->ioc.restart();
    state_->ioc.run();
    return received;
}

// ---- the origin ----

struct OriginServer::State {
    Handler handler;
    bool keepAlive = false;
    std::size_t accepted = 0;
    std::size_t closedByBridge = 0;
    // Serves blocking calls only and is never run.
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    int port = 0;
    std::thread acceptThread;

    // Guards the counters, requests, sockets, connections and both flags while the threads run.
    // The handler, keepAlive and port are set before the accept thread starts and are read without
    // it.
    mutable std::mutex mu;
    std::condition_variable changed;
    std::vector<OriginRequest> requests;
    // Kept so that the destructor can reach connections whose threads are blocked in a read.
    std::list<std::shared_ptr<tcp::socket>> sockets;
    std::vector<std::thread> connections;
    bool gateOpen = false;
    bool stopping = false;
};

namespace {

class SocketConnection final : public OriginConnection {
public:
    explicit SocketConnection(tcp::socket& socket) : socket_(socket) {}
    bool write(std::string_view bytes) override {
        beast::error_code ec;
        asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }

private:
    tcp::socket& socket_;
};

}  // namespace

// Binds to port 0, so the system picks a free port, and listens before the thread starts: a client
// may connect as soon as the constructor returns.
OriginServer::OriginServer(Handler handler, bool keepAlive) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    state_->keepAlive = keepAlive;
    state_->acceptor.open(tcp::v4());
    state_->acceptor.bind(loopback(0));
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    state_->acceptThread = std::thread([this, s = state_.get()] {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(s->ioc);
            beast::error_code ec;
            s->acceptor.accept(*socket, ec);
            std::lock_guard lock(s->mu);
            // Checked under the same lock the destructor holds to set it, so a new socket is
            // either listed in time to be shut down or dropped here.
            if (s->stopping) return;
            if (ec) continue;
            ++s->accepted;
            s->sockets.push_back(socket);
            s->connections.emplace_back([this, s, socket] {
                // Outlives the loop's parser because one read may take in the start of the next
                // request.
                beast::flat_buffer buffer;
                do {
                    http::request_parser<http::string_body> parser;
                    beast::error_code readError;
                    http::read(*socket, buffer, parser, readError);
                    // Leaves without counting a close, so kept-alive connections that end here do
                    // not feed waitForClosedConnections.
                    if (readError) return;
                    OriginRequest request;
                    request.method = std::string(parser.get().method_string());
                    request.target = std::string(parser.get().target());
                    request.version = parser.get().version();
                    request.headers = headersOf(parser.get().base());
                    {
                        std::lock_guard lock2(s->mu);
                        // Recorded before the handler runs, so waitForRequests can succeed while
                        // that handler still waits at the gate.
                        s->requests.push_back(request);
                    }
                    s->changed.notify_all();
                    SocketConnection connection(*socket);
                    // Called without the mutex held; the handler may call waitForGate or
                    // requests(), which lock it.
                    s->handler(request, connection, *this);
                } while (s->keepAlive);
                beast::error_code ignored;
                socket->shutdown(tcp::socket::shutdown_send, ignored);
                // Let the bridge read to the end before the socket goes.
                char sink[1024];
                beast::error_code end;
                socket->read_some(asio::buffer(sink), end);
                {
                    std::lock_guard lock2(s->mu);  // not while the destructor ends its reads
                    socket->close(ignored);
                    // During a stop the end of file can come from the destructor's own shutdown,
                    // so it is not counted.
                    if (end == asio::error::eof && !s->stopping) ++s->closedByBridge;
                }
                s->changed.notify_all();
            });
        }
    });
}

OriginServer::~OriginServer() {
    {
        std::lock_guard lock(state_->mu);
        state_->stopping = true;
        // Ends the reads that wait for a bridge keeping its connection open: a shutdown does on
        // Linux; under Wine a blocked read goes on waiting, so it is cancelled as well.
        for (auto& socket : state_->sockets) {
            beast::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
            socket->cancel(ignored);
        }
    }
    // Releases handlers waiting at the gate; waitForGate then returns false unless the gate was
    // opened.
    state_->changed.notify_all();
    {
        // Wakes the blocked accept.
        asio::io_context ioc;
        tcp::socket poke(ioc);
        beast::error_code ignored;
        poke.connect(loopback(state_->port), ignored);
    }
    // Joined first because this thread appends to connections, which the next line walks without
    // the lock.
    state_->acceptThread.join();
    for (auto& t : state_->connections) t.join();
}

int OriginServer::port() const { return state_->port; }
std::string OriginServer::base() const { return "http://localhost:" + std::to_string(state_->port); }

std::size_t OriginServer::connectionsAccepted() const {
    std::lock_guard lock(state_->mu);
    return state_->accepted;
}

std::vector<OriginRequest> OriginServer::requests() const {
    std::lock_guard lock(state_->mu);
    return state_->requests;
}

bool OriginServer::waitForGate(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, limit, [&] { return state_->gateOpen || state_->stopping; }) &&
           state_->gateOpen;
}

void OriginServer::openGate() {
    {
        std::lock_guard lock(state_->mu);
        state_->gateOpen = true;
    }
    state_->changed.notify_all();
}

// Counts from the origin's start, not from the previous call.
bool OriginServer::waitForRequests(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, limit, [&] { return state_->requests.size() >= n; });
}

bool OriginServer::waitForClosedConnections(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, limit, [&] { return state_->closedByBridge >= n; });
}

// Adds its own Content-Length and Connection, so headers should not repeat them. A 200 with body
// "ok" and no headers gives "HTTP/1.1 200 Test", then Content-Length: 2 and Connection: close.
std::string answer(int status, const Headers& headers, std::string_view body) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Test\r\n";
    for (const auto& [n, v] : headers) text += n + ": " + v + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text.append(body);
    return text;
}

std::string gzipped(std::string_view text) { return compressed(text, 16 + MAX_WBITS); }

std::string compressed(std::string_view text, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(text.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = uInt(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace borvant::bridge::testing
