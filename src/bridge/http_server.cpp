#include "bridge/http_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bridge/worker_pool.h"
#include "platform/listen_socket.h"

namespace borvant::bridge {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A browser sends every cookie it keeps for 127.0.0.1, whatever the port: heads grow large.
constexpr std::size_t headerLimit = 64 * 1024;
// A relay keeps at most this much of its body waiting for a slow caller; the fetch pauses
// beyond it, so memory stays flat however big the body.
constexpr std::size_t streamHighWater = 1024 * 1024;
constexpr std::size_t joinedPieceLimit = 256 * 1024;
constexpr std::size_t maxSpareBuffers = 6;

const std::string continueLine = "HTTP/1.1 100 Continue\r\n\r\n";

class Connection;

// What the server knows of each open connection, for closing the one that has waited
// longest for a request when the connection cap is reached.
struct Presence {
    explicit Presence(std::int64_t since) : waitingSince(since) {}
    std::weak_ptr<Connection> connection;
    // Since when it has waited for a request (steady clock ticks); `answering` while it answers.
    std::atomic<std::int64_t> waitingSince;
    bool evicted = false;  // under the server's connection lock
    static constexpr std::int64_t answering = INT64_MAX;
};
using Presences = std::list<Presence>;

std::int64_t ticksNow() { return Clock::now().time_since_epoch().count(); }

class Server final : public HttpServer, public std::enable_shared_from_this<Server> {
public:
    Server(const Settings& settings, std::shared_ptr<RequestHandler> handler, Log log)
        : settings_(settings),
          handler_(std::move(handler)),
          log_(std::move(log)),
          ioc_(std::max(1, settings.capacity.serverThreads)),
          acceptStrand_(asio::make_strand(ioc_)),
          acceptor_(acceptStrand_),
          acceptRetry_(acceptStrand_),
          workers_(std::size_t(settings.capacity.relays)) {}

    ~Server() override {
        // Serving has ended (the serving thread held the last reference) or never began.
        beast::error_code ec;
        acceptor_.close(ec);
    }

    void start(Ended ended) override {
        std::thread([self = shared_from_this(), ended = std::move(ended)] {
            Result<void> result = self->serve();
            if (ended) ended(result);
        }).detach();
    }

    int waitUntilListening() override { return listeningResult_.get(); }

    Result<void> shutdown(std::chrono::milliseconds limit) override;

    // For the connections.
    const Settings& settings() const { return settings_; }
    RequestHandler& handler() { return *handler_; }
    int port() const { return port_; }
    bool stopping() const { return stopping_; }
    Presences::iterator enlist(const std::shared_ptr<Connection>& c);
    void forget(Presences::iterator registration);
    void runOnWorker(std::function<void()> work) {
        // The guard keeps the io threads alive until the worker has handed its answer back.
        workers_.post([guard = asio::make_work_guard(ioc_), work = std::move(work)]() mutable {
            work();
            work = nullptr;
            guard.reset();
        });
    }
    void log(std::string_view line) {
        if (log_) log_(line);
    }
    void markWaiting(Presences::iterator registration) { registration->waitingSince = ticksNow(); }
    void markAnswering(Presences::iterator registration) { registration->waitingSince = Presence::answering; }

private:
    Result<void> serve();
    void runIo();
    void accept();
    void makeRoom();

    const Settings settings_;
    const std::shared_ptr<RequestHandler> handler_;
    Log log_;

    asio::io_context ioc_;
    asio::strand<asio::io_context::executor_type> acceptStrand_;
    tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;
    bool acceptPaused_ = false;  // on the accept strand

    std::promise<int> listening_;
    std::shared_future<int> listeningResult_ = listening_.get_future().share();
    std::atomic<int> port_{0};
    std::atomic<bool> stopping_{false};

    std::mutex connMu_;
    std::condition_variable connGone_;
    Presences connections_;
    std::size_t evicted_ = 0;  // connections closed for newer ones and not yet gone

    WorkerPool workers_;
};

class Connection final : public std::enable_shared_from_this<Connection>, public ReplyWriter {
public:
    Connection(Server& server, tcp::socket socket)
        : server_(server),
          stream_(std::move(socket)),
          buffer_(headerLimit + server.settings().capacity.requestBody + 4096),
          readDeadline_(Clock::now() + server.settings().limits.readRequest) {}

    ~Connection() override { server_.forget(registration_); }

    void start() {
        registration_ = server_.enlist(shared_from_this());
        beast::error_code ec;
        stream_.socket().set_option(tcp::no_delay(true), ec);
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            self->guarded([&] { self->waitForRequest(); });
        });
    }

    // On shutdown: a connection between requests is closed; one answering finishes first.
    void closeIfIdle() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == Phase::Idle) self->stream_.close();
        });
    }

    // For a newer connection at the cap: closed unless it has begun answering meanwhile.
    void closeIfWaiting() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ != Phase::Answering) self->stream_.close();
        });
    }

    // ReplyWriter, called on a worker thread.
    bool begin(int status, const Fields& fields) override {
        {
            std::lock_guard lock(mu_);
            begun_ = true;
            bool bodyless = headRequest_ || status == 204 || status == 304 || status < 200;
            auto length = declaredLength(fields);
            if (!length) return failLocked();  // a length the writer cannot keep to
            declared_ = bodyless ? std::nullopt : *length;
        }
        Piece piece{Piece::Head};
        piece.status = status;
        piece.fields = fields;
        return enqueue(std::move(piece), false);
    }
    bool write(std::string_view bytes) override {
        if (bytes.empty()) return !cancelled();
        {
            std::unique_lock lock(mu_);
            if (failed_) return false;
            // More than the head declared would be read as the start of the next answer.
            bodyBytes_ += bytes.size();
            if (declared_ && bodyBytes_ > *declared_) return failLocked();
            // Small pieces from the client join the last waiting one: fewer, larger writes.
            if (pieces_.size() >= 2 && pieces_.back().kind == Piece::Body &&
                pieces_.back().bytes.size() + bytes.size() <= joinedPieceLimit) {
                pieces_.back().bytes.append(bytes);
                queuedBytes_ += bytes.size();
                written_.wait(lock, [&] { return failed_ || queuedBytes_ <= streamHighWater; });
                return !failed_;
            }
        }
        Piece piece{Piece::Body};
        {
            // A buffer of an earlier piece: fresh large blocks would cost a page fault per page.
            std::lock_guard lock(mu_);
            if (!spare_.empty()) {
                piece.bytes = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        piece.bytes.reserve(std::max(bytes.size(), joinedPieceLimit));
        piece.bytes.assign(bytes);
        return enqueue(std::move(piece), false);
    }
    bool end() override {
        {
            std::lock_guard lock(mu_);
            // Fewer bytes than declared: the answer is not whole, and must not look whole.
            if (declared_ && bodyBytes_ != *declared_) return failLocked();
            ended_ = true;
        }
        return enqueue(Piece{Piece::End}, true);
    }
    bool send(const Reply& reply) override {
        {
            std::lock_guard lock(mu_);
            begun_ = true;
            ended_ = true;
        }
        Piece piece{Piece::Whole};
        piece.reply = reply;
        return enqueue(std::move(piece), true);
    }
    bool cancelled() const override {
        std::lock_guard lock(mu_);
        return failed_;
    }

private:
    enum class Phase { Idle, Reading, Answering };

    // A part of an answer given by a worker, written in order on the connection's strand.
    struct Piece {
        enum Kind { Whole, Head, Body, End };
        explicit Piece(Kind k) : kind(k) {}
        Kind kind;
        int status = 0;
        Fields fields;
        std::string bytes;
        Reply reply;
    };

    // ---- faults ----

    // Every step on the io thread runs through here: whatever it throws ends this
    // connection alone, never the server.
    template <class Step>
    void guarded(Step&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            fault(e.what());
        } catch (...) {
            fault("unknown exception");
        }
    }

    // Before any byte of an answer went out the caller is told 500; after, the connection
    // is cut, so that a broken answer never passes for a whole one.
    void fault(std::string_view what) {
        server_.log("Bridge connection error: " + std::string(what));
        bool tell = phase_ != Phase::Idle && !headOut_ && !faulted_;
        faulted_ = true;
        {
            std::lock_guard lock(mu_);
            failLocked();
        }
        if (!tell) return stream_.close();
        keepAlive_ = false;
        writeWhole(Reply{500,
                         {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
                         "500 Internal Server Error"});
    }

    // An exception of the worker's handler: a 500 when it had given nothing yet.
    void workerFault(std::string_view what) {
        server_.log("Bridge connection error: " + std::string(what));
        bool nothingGiven;
        {
            std::lock_guard lock(mu_);
            nothingGiven = !begun_ && !failed_;
        }
        if (nothingGiven)
            send(Reply{500,
                       {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
                       "500 Internal Server Error"});
    }

    // Under mu_: the answer can go no further; the worker's next call learns it.
    // Pieces already given stay until the strand has written or dropped them.
    bool failLocked() {
        failed_ = true;
        written_.notify_all();
        return false;
    }

    // The Content-Length among the fields: nothing when there is none, and no value (an
    // error) when it is not one decimal number.
    static std::optional<std::optional<std::uint64_t>> declaredLength(const Fields& fields) {
        std::optional<std::uint64_t> length;
        for (const auto& f : fields) {
            if (!sameFieldName(f.name, "Content-Length")) continue;
            if (length || f.value.empty() || f.value.size() > 18) return std::nullopt;
            std::uint64_t n = 0;
            for (char c : f.value) {
                if (c < '0' || c > '9') return std::nullopt;
                n = n * 10 + std::uint64_t(c - '0');
            }
            length = n;
        }
        return length;
    }

    // ---- reading a request ----

    void waitForRequest() {
        phase_ = Phase::Idle;
        server_.markWaiting(registration_);
        if (buffer_.size() > 0) return readHeader();  // the next request is here already
        if (first_) stream_.expires_at(readDeadline_);
        else stream_.expires_after(server_.settings().limits.idle);
        stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->guarded([&] {
                if (ec) return self->stream_.close();
                self->buffer_.commit(n);
                // The whole request, from its first byte, must arrive within the read limit.
                if (!self->first_) self->readDeadline_ = Clock::now() + self->server_.settings().limits.readRequest;
                self->readHeader();
            });
        });
    }

    void readHeader() {
        phase_ = Phase::Reading;
        headOut_ = false;
        faulted_ = false;
        parser_.emplace();
        parser_->header_limit(headerLimit);
        parser_->body_limit(server_.settings().capacity.requestBody);
        stream_.expires_at(readDeadline_);
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->guarded([&] {
                if (ec) return self->readFailed(ec);
                auto& message = self->parser_->get();
                if (beast::iequals(message[http::field::expect], "100-continue") && !self->parser_->is_done()) {
                    asio::async_write(self->stream_, asio::buffer(continueLine),
                                      [self](beast::error_code ec2, std::size_t) {
                                          self->guarded([&] {
                                              if (ec2) return self->stream_.close();
                                              self->readBody();
                                          });
                                      });
                    return;
                }
                self->readBody();
            });
        });
    }

    void readBody() {
        if (parser_->is_done()) return answer();
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->guarded([&] {
                if (ec) return self->readFailed(ec);
                self->answer();
            });
        });
    }

    void readFailed(beast::error_code ec) {
        phase_ = Phase::Answering;
        keepAlive_ = false;
        writeDeadline_ = Clock::now() + server_.settings().limits.writeAnswer;
        auto plain = [](int status, std::string body) {
            return Reply{status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}}, std::move(body)};
        };
        if (ec == http::error::body_limit) return writeWhole(plain(413, "413 Request Entity Too Large"));
        if (ec == http::error::header_limit) return writeWhole(plain(431, "431 Request Header Fields Too Large"));
        // A malformed request is told so; a caller that went away or ran out of time is not.
        bool malformed = ec.category() == beast::error_code(http::error::bad_method).category() &&
                         ec != http::error::end_of_stream && ec != http::error::partial_message;
        if (!malformed) return stream_.close();
        writeWhole(plain(400, "400 Bad Request"));
    }

    // ---- answering ----

    void answer() {
        phase_ = Phase::Answering;
        server_.markAnswering(registration_);
        auto& message = parser_->get();
        Request request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.version = message.version();
        request.host = std::string(message[http::field::host]);
        request.origin = std::string(message[http::field::origin]);
        request.referer = std::string(message[http::field::referer]);
        request.contentType = std::string(message[http::field::content_type]);
        request.body = std::move(message.body());
        request.receivedAt = Clock::now();
        request.bridgePort = server_.port();
        keepAlive_ = message.keep_alive();
        version_ = message.version();
        headRequest_ = message.method() == http::verb::head;
        writeDeadline_ = request.receivedAt + server_.settings().limits.writeAnswer;
        parser_.reset();

        if (std::optional<Reply> reply = server_.handler().answerAtOnce(request)) return writeWhole(std::move(*reply));

        {
            std::lock_guard lock(mu_);
            ended_ = false;
            failed_ = false;
            begun_ = false;
            declared_.reset();
            bodyBytes_ = 0;
        }
        server_.runOnWorker([self = shared_from_this(), request = std::move(request)] {
            try {
                self->server_.handler().answerOnWorker(request, *self);
            } catch (const std::exception& e) {
                self->workerFault(e.what());
            } catch (...) {
                self->workerFault("unknown exception");
            }
            asio::post(self->stream_.get_executor(), [self] { self->guarded([&] { self->workerFinished(); }); });
        });
    }

    http::response<http::string_body> wholeResponse(Reply reply) {
        http::response<http::string_body> res{http::status(reply.status), version_};
        for (auto& f : reply.fields) res.insert(f.name, f.value);
        bool bodyless = reply.status == 204 || reply.status == 304 || reply.status < 200;
        if (!bodyless) res.content_length(reply.body.size());
        if (!headRequest_ && !bodyless) res.body() = std::move(reply.body);
        res.keep_alive(keepAlive_ && !server_.stopping());
        return res;
    }

    void writeWhole(Reply reply) {
        whole_.emplace(wholeResponse(std::move(reply)));
        headOut_ = true;
        stream_.expires_at(writeDeadline_);
        http::async_write(stream_, *whole_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->guarded([&] {
                bool keep = self->whole_->keep_alive();
                self->whole_.reset();
                if (ec) return self->stream_.close();
                self->afterAnswer(keep);
            });
        });
    }

    void afterAnswer(bool keepAlive) {
        if (!keepAlive || server_.stopping()) {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            stream_.close();
            return;
        }
        first_ = false;
        waitForRequest();
    }

    void workerFinished() {
        if (faulted_) return;  // the fault's own answer ends the connection
        bool complete;
        {
            std::lock_guard lock(mu_);
            complete = ended_ && !failed_;
        }
        // An answer cut short must not look whole: the connection closes.
        if (!complete) return stream_.close();
        afterAnswer(streamKeepAlive_);
    }

    // ---- the worker's pieces ----

    bool enqueue(Piece piece, bool waitForAll) {
        std::unique_lock lock(mu_);
        if (failed_) return false;
        queuedBytes_ += piece.bytes.size();
        pieces_.push_back(std::move(piece));
        if (!writing_) {
            writing_ = true;
            asio::post(stream_.get_executor(), [self = shared_from_this()] { self->guarded([&] { self->writeNext(); }); });
        }
        if (waitForAll) written_.wait(lock, [&] { return failed_ || (pieces_.empty() && !writing_); });
        else written_.wait(lock, [&] { return failed_ || queuedBytes_ <= streamHighWater; });
        return !failed_;
    }

    void writeNext() {
        Piece* piece = nullptr;
        {
            std::lock_guard lock(mu_);
            if (pieces_.empty() || failed_) {
                writing_ = false;
                written_.notify_all();
                return;
            }
            piece = &pieces_.front();  // stays in place until written: deque keeps references
        }
        auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec == http::error::need_buffer) ec = {};
            self->guarded([&] { self->pieceWritten(ec); });
        };
        stream_.expires_at(writeDeadline_);
        switch (piece->kind) {
        case Piece::Whole:
            whole_.emplace(wholeResponse(std::move(piece->reply)));
            streamKeepAlive_ = whole_->keep_alive();
            headOut_ = true;
            http::async_write(stream_, *whole_, std::move(done));
            return;
        case Piece::Head:
            startStream(*piece);
            headOut_ = true;
            http::async_write_header(stream_, *serializer_, std::move(done));
            return;
        case Piece::Body:
            if (skipBody_) return pieceWritten({});
            streamed_->body().data = piece->bytes.data();
            streamed_->body().size = piece->bytes.size();
            streamed_->body().more = true;
            http::async_write(stream_, *serializer_, std::move(done));
            return;
        case Piece::End:
            if (skipBody_ || !serializer_) return pieceWritten({});
            streamed_->body().data = nullptr;
            streamed_->body().size = 0;
            streamed_->body().more = false;
            http::async_write(stream_, *serializer_, std::move(done));
            return;
        }
    }

    // The head of a relayed answer: its own length, or chunks, or (HTTP/1.0) until close.
    void startStream(const Piece& head) {
        streamed_.emplace();
        streamed_->result(http::status(head.status));
        streamed_->version(version_);
        bool hasLength = false;
        for (const auto& f : head.fields) {
            streamed_->insert(f.name, f.value);
            if (sameFieldName(f.name, "Content-Length")) hasLength = true;
        }
        bool bodyless = headRequest_ || head.status == 204 || head.status == 304 || head.status < 200;
        bool chunked = !bodyless && !hasLength && version_ >= 11;
        if (chunked) streamed_->chunked(true);
        streamKeepAlive_ = keepAlive_ && !server_.stopping() && (bodyless || hasLength || chunked);
        streamed_->keep_alive(streamKeepAlive_);
        skipBody_ = bodyless;
        streamed_->body().data = nullptr;
        streamed_->body().more = true;
        serializer_.emplace(*streamed_);
    }

    void pieceWritten(beast::error_code ec) {
        {
            std::lock_guard lock(mu_);
            if (ec) {
                failed_ = true;
                pieces_.clear();
                queuedBytes_ = 0;
                writing_ = false;
            } else {
                queuedBytes_ -= pieces_.front().bytes.size();
                if (pieces_.front().kind == Piece::Body && spare_.size() < maxSpareBuffers) {
                    spare_.push_back(std::move(pieces_.front().bytes));
                    spare_.back().clear();
                }
                pieces_.pop_front();
            }
            written_.notify_all();
        }
        if (ec) return stream_.close();
        whole_.reset();
        writeNext();
    }

    Server& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Presences::iterator registration_;

    // On the strand.
    Phase phase_ = Phase::Idle;
    bool first_ = true;
    Clock::time_point readDeadline_;
    Clock::time_point writeDeadline_;
    bool keepAlive_ = false;
    unsigned version_ = 11;
    bool headRequest_ = false;
    bool headOut_ = false;   // a head of the current answer went to the socket
    bool faulted_ = false;   // a fault ends the current answer
    std::optional<http::response<http::string_body>> whole_;
    std::optional<http::response<http::buffer_body>> streamed_;
    std::optional<http::response_serializer<http::buffer_body>> serializer_;
    bool streamKeepAlive_ = false;
    bool skipBody_ = false;

    // Shared between the worker and the strand.
    mutable std::mutex mu_;
    std::condition_variable written_;
    std::deque<Piece> pieces_;
    std::vector<std::string> spare_;  // emptied body buffers, kept for the next pieces
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool failed_ = false;
    bool ended_ = false;
    bool begun_ = false;                      // the worker gave a head or a whole answer
    std::optional<std::uint64_t> declared_;   // the body's declared length, when it has one
    std::uint64_t bodyBytes_ = 0;             // body bytes the worker gave
};

Result<void> Server::serve() {
    int wanted = settings_.port;
    std::string address = "127.0.0.1:" + std::to_string(wanted);
    if (log_) log_("Starting bridge server on " + address);

    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(wanted));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        platform::keepPortExclusive(static_cast<std::uintptr_t>(acceptor_.native_handle()));
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor_.close();
        listening_.set_value(0);
        return fail("listen tcp " + address + ": " + ec.message());
    }
    port_ = acceptor_.local_endpoint().port();
    listening_.set_value(port_);

    asio::dispatch(acceptStrand_, [this] { accept(); });
    std::vector<std::thread> helpers;
    for (int i = 1; i < settings_.capacity.serverThreads; ++i) helpers.emplace_back([this] { runIo(); });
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
            log("Bridge connection error: " + std::string(e.what()));
        } catch (...) {
            log("Bridge connection error: unknown exception");
        }
    }
}

void Server::accept() {
    if (stopping_ || !acceptor_.is_open()) return;
    {
        // Over the cap only while every connection is answering: the next waits in the backlog.
        std::lock_guard lock(connMu_);
        if (connections_.size() - evicted_ > std::size_t(settings_.capacity.connections)) {
            acceptPaused_ = true;  // resumed when a connection ends
            return;
        }
    }
    acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping_) return;
        if (ec) {
            // Out of descriptors and the like: try again shortly rather than give up serving.
            acceptRetry_.expires_after(std::chrono::milliseconds(50));
            acceptRetry_.async_wait([this](beast::error_code e) {
                if (!e) accept();
            });
            return;
        }
        try {
            std::make_shared<Connection>(*this, std::move(socket))->start();
            makeRoom();
        } catch (const std::exception& e) {
            log("Bridge connection error: " + std::string(e.what()));
        }
        accept();
    });
}

// Beyond the cap, the connection that has waited longest for a request (idle between
// requests, or never sending one) is closed for the newest: idle connections of other
// programs cannot keep a page's probe out. Connections answering are left alone.
void Server::makeRoom() {
    std::shared_ptr<Connection> oldest;
    {
        std::lock_guard lock(connMu_);
        if (connections_.size() - evicted_ <= std::size_t(settings_.capacity.connections)) return;
        Presence* chosen = nullptr;
        std::int64_t newest = 0;
        for (Presence& p : connections_) newest = std::max(newest, p.evicted ? 0 : p.waitingSince.load());
        for (Presence& p : connections_) {
            std::int64_t since = p.waitingSince;
            if (p.evicted || since == Presence::answering || since == newest) continue;
            if (!chosen || since < chosen->waitingSince) chosen = &p;
        }
        if (!chosen) return;
        oldest = chosen->connection.lock();
        if (!oldest) return;  // ending anyway
        chosen->evicted = true;
        ++evicted_;
    }
    oldest->closeIfWaiting();
}

Presences::iterator Server::enlist(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(connMu_);
    auto at = connections_.emplace(connections_.end(), ticksNow());
    at->connection = c;
    return at;
}

void Server::forget(Presences::iterator registration) {
    {
        std::lock_guard lock(connMu_);
        if (registration->evicted) --evicted_;
        connections_.erase(registration);
        connGone_.notify_all();
    }
    auto self = weak_from_this().lock();
    if (!self) return;  // the server is going: nothing to resume
    asio::post(acceptStrand_, [self] {
        if (self->acceptPaused_) {
            self->acceptPaused_ = false;
            self->accept();
        }
    });
}

Result<void> Server::shutdown(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    if (waitUntilListening() == 0) return {};
    // A second shutdown (after one that ran out of time) finds the listener closed already,
    // and perhaps the io threads gone with the last connection.
    if (!stopping_.exchange(true)) {
        std::promise<void> closed;
        asio::dispatch(acceptStrand_, [this, &closed] {
            beast::error_code ec;
            acceptor_.close(ec);
            acceptRetry_.cancel();
            closed.set_value();
        });
        closed.get_future().wait();
    }

    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(connMu_);
        for (auto& p : connections_)
            if (auto c = p.connection.lock()) open.push_back(std::move(c));
    }
    for (auto& c : open) c->closeIfIdle();
    open.clear();

    std::unique_lock lock(connMu_);
    if (!connGone_.wait_until(lock, deadline, [this] { return connections_.empty(); }))
        return fail("shutdown ran out of time: " + std::to_string(connections_.size()) +
                    " connection(s) still answering");
    return {};
}

}  // namespace

std::shared_ptr<HttpServer> HttpServer::create(const Settings& settings, std::shared_ptr<RequestHandler> handler,
                                               Log log) {
    return std::make_shared<Server>(settings, std::move(handler), std::move(log));
}

bool probeStatus(int port, std::chrono::milliseconds limit) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    http::request<http::empty_body> request{http::verb::get, "/status", 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.keep_alive(false);
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    bool ok = false;

    // One deadline for connect, send and receive together.
    stream.expires_after(limit);
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    stream.async_connect(endpoint, [&](beast::error_code ec) {
        if (ec) return;
        http::async_write(stream, request, [&](beast::error_code ec2, std::size_t) {
            if (ec2) return;
            // Only the head is read; the body is left unread.
            http::async_read_header(stream, buffer, parser, [&](beast::error_code ec3, std::size_t) {
                ok = !ec3 && parser.get().result_int() == 200;
            });
        });
    });
    ioc.run();
    return ok;
}

}  // namespace borvant::bridge
