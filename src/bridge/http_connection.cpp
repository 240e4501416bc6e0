#include "bridge/http_connection.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bridge/http_rules.h"
#include "bridge/reply_queue.h"
#include "platform/net/moving_deadline.h"

namespace borvant::bridge {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A browser sends every cookie it keeps for 127.0.0.1, whatever the port: heads grow large.
constexpr std::size_t headerLimit = 64 * 1024;

const std::string continueLine = "HTTP/1.1 100 Continue\r\n\r\n";

// The Date of every answer, as HTTP writes it: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    static const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto day = floor<days>(now);
    year_month_day date{day};
    long long second = duration_cast<seconds>(now - day).count();
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02lld:%02lld:%02lld GMT", dayNames[weekday{day}.c_encoding()],
                  unsigned(date.day()), monthNames[unsigned(date.month()) - 1], int(date.year()), second / 3600,
                  second / 60 % 60, second % 60);
    return text;
}

bool hasField(const Fields& fields, std::string_view name) {
    for (const auto& f : fields)
        if (sameFieldName(f.name, name)) return true;
    return false;
}

Reply serverError() {
    return Reply{500,
                 {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
                 "500 Internal Server Error"};
}

// Each step starts one operation on the socket and names the step that takes its result, so
// the connection reads as its sequence: wait for a request → read its head → (say continue)
// → read its body → answer → write the answer (whole, or piece by piece) → wait again.
class Connection final : public ConnectionControl, public std::enable_shared_from_this<Connection> {
    // The completion handler of an operation: the named step, on the connection's strand,
    // guarded, with the connection kept alive until it has run.
    template <class... Args>
    auto then(void (Connection::*step)(Args...)) {
        return [self = shared_from_this(), step](Args... args) {
            self->guarded([&] { ((*self).*step)(args...); });
        };
    }

public:
    Connection(std::shared_ptr<ConnectionRegistry> registry, tcp::socket socket, platform::HttpExchanges& exchanges)
        : registry_(std::move(registry)),
          exchanges_(exchanges),
          socket_(std::move(socket)),
          buffer_(headerLimit + settings().capacity.requestBody + 4096),
          current_(std::in_place, Clock::now() + settings().limits.readRequest),
          // Runs where the answer is given, which holds the connection.
          queue_([this] { asio::post(socket_.get_executor(), then(&Connection::writeNext)); }) {}

    ~Connection() override {
        if (ticket_) registry_->forget(*ticket_);
    }

    void start() {
        ticket_ = registry_->enlist(weak_from_this());
        // The time limit of whatever step the connection is in (reading a request, waiting
        // idle, writing an answer): one timer for them all.
        deadline_.emplace(socket_.get_executor(), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->close();  // the pending step ends with an error
        });
        beast::error_code ec;
        socket_.set_option(tcp::no_delay(true), ec);
        asio::dispatch(socket_.get_executor(), then(&Connection::waitForRequest));
    }

    void closeIfIdle() override {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == Phase::Idle || self->phase_ == Phase::Draining) self->close();
        });
    }

    void closeIfWaiting() override {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            bool arriving = self->buffer_.size() > 0 || self->socket_.available(ec) > 0;
            if (self->phase_ == Phase::Idle && !arriving && !self->turnedAway_) return self->close();
            self->registry_->spare(*self->ticket_);
        });
    }

    void turnAway() override {
        registry_->markTurnedAway(*ticket_);
        asio::post(socket_.get_executor(), then(&Connection::onTurnedAway));
    }

private:
    enum class Phase { Idle, Reading, Answering, Draining };

    // What one request and its answer need: made afresh as each request begins, so that
    // nothing of the last one carries over.
    struct RequestState {
        explicit RequestState(Clock::time_point readBy) : readDeadline(readBy) {}
        std::optional<http::request_parser<http::string_body>> parser;
        Clock::time_point readDeadline;   // the whole request has arrived by then
        Clock::time_point writeDeadline;  // and its answer has gone out by then
        bool keepAlive = false;
        unsigned version = 11;
        bool headRequest = false;
        bool headOut = false;  // a head of the answer went to the socket
        bool faulted = false;  // a fault ends the answer
        std::optional<http::response<http::string_body>> whole;
        std::optional<http::response<http::buffer_body>> streamed;
        std::optional<http::response_serializer<http::buffer_body>> serializer;  // writes `streamed`
        bool streamKeepAlive = false;
        bool skipBody = false;
    };

    const Settings& settings() const { return registry_->settings(); }

    void close() {
        beast::error_code ec;
        socket_.close(ec);
    }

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
        registry_->log("Bridge connection error: " + std::string(what));
        bool tell = phase_ != Phase::Idle && !current_->headOut && !current_->faulted;
        current_->faulted = true;
        queue_.fail();
        if (!tell) return close();
        current_->keepAlive = false;
        writeWhole(serverError());
    }

    // ---- turned away at the cap ----

    static Reply serviceUnavailable() {
        return Reply{503,
                     {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", "1"}, {"Connection", "close"}},
                     "503 Service Unavailable"};
    }

    // Whatever it is doing: waiting, it answers 503 now; reading a request, it answers that
    // one 503 (answer()); answering, it closes after that answer (afterAnswer()).
    void onTurnedAway() {
        turnedAway_ = true;
        if (phase_ != Phase::Idle) return;
        phase_ = Phase::Answering;
        current_->keepAlive = false;
        current_->writeDeadline = Clock::now() + settings().limits.writeAnswer;
        writeWhole(serviceUnavailable());
    }

    // After its answer, what the caller still sends is read and dropped until it closes, so
    // that the answer reaches it rather than a reset.
    void drain() {
        deadline_->set(Clock::now() + settings().limits.readRequest);
        if (readPending_) return;  // the wait for a request, still under way, goes on draining
        readPending_ = true;
        socket_.async_read_some(buffer_.prepare(4096), then(&Connection::onFirstBytes));
    }

    // ---- reading a request ----

    void waitForRequest() {
        phase_ = Phase::Idle;
        registry_->markWaiting(*ticket_);
        if (buffer_.size() > 0) return startRequest();  // sent before the last answer ended
        // A connection waiting between requests holds no buffers: the read buffer grew to
        // what the last request needed (64 KiB at least), the relayed head's fields are done.
        buffer_.shrink_to_fit();
        current_->serializer.reset();
        current_->streamed.reset();
        deadline_->set(first_ ? current_->readDeadline : Clock::now() + settings().limits.idle);
        readPending_ = true;
        socket_.async_read_some(buffer_.prepare(1024), then(&Connection::onFirstBytes));
    }

    void onFirstBytes(beast::error_code ec, std::size_t n) {
        readPending_ = false;
        if (ec) return close();
        buffer_.commit(n);
        if (turnedAway_) {
            buffer_.consume(buffer_.size());
            if (phase_ == Phase::Draining) drain();
            return;  // the 503 being written closes the connection after it
        }
        startRequest();
    }

    // The whole request must arrive within the read limit, counted from its first byte or,
    // for one that came while the last answer was made, from the end of that answer; the
    // first request's, from the connection's start.
    void startRequest() {
        Clock::time_point readBy = first_ ? current_->readDeadline : Clock::now() + settings().limits.readRequest;
        current_.emplace(readBy);
        readHeader();
    }

    void readHeader() {
        phase_ = Phase::Reading;
        registry_->markAnswering(*ticket_);  // a request has begun: it is not closed for another
        current_->parser.emplace();
        current_->parser->header_limit(headerLimit);
        current_->parser->body_limit(settings().capacity.requestBody);
        deadline_->set(current_->readDeadline);
        http::async_read_header(socket_, buffer_, *current_->parser, then(&Connection::onHeader));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        if (ec) return readFailed(ec);
        if (beast::iequals(current_->parser->get()[http::field::expect], "100-continue") && !current_->parser->is_done())
            return asio::async_write(socket_, asio::buffer(continueLine), then(&Connection::onContinueSent));
        readBody();
    }

    void onContinueSent(beast::error_code ec, std::size_t) {
        if (ec) return close();
        readBody();
    }

    void readBody() {
        if (current_->parser->is_done()) return answer();
        http::async_read(socket_, buffer_, *current_->parser, then(&Connection::onBody));
    }

    void onBody(beast::error_code ec, std::size_t) {
        if (ec) return readFailed(ec);
        answer();
    }

    void readFailed(beast::error_code ec) {
        phase_ = Phase::Answering;
        current_->keepAlive = false;
        current_->writeDeadline = Clock::now() + settings().limits.writeAnswer;
        auto plain = [](int status, std::string body) {
            return Reply{status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}}, std::move(body)};
        };
        if (ec == http::error::body_limit) return writeWhole(plain(413, "413 Request Entity Too Large"));
        if (ec == http::error::header_limit) return writeWhole(plain(431, "431 Request Header Fields Too Large"));
        // A malformed request is told so; a caller that went away or ran out of time is not.
        bool malformed = ec.category() == beast::error_code(http::error::bad_method).category() &&
                         ec != http::error::end_of_stream && ec != http::error::partial_message;
        if (!malformed) return close();
        writeWhole(plain(400, "400 Bad Request"));
    }

    // ---- answering ----

    void answer() {
        phase_ = Phase::Answering;
        registry_->markAnswering(*ticket_);
        auto& message = current_->parser->get();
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
        request.bridgePort = registry_->port();
        current_->keepAlive = message.keep_alive();
        current_->version = message.version();
        current_->headRequest = message.method() == http::verb::head;
        current_->writeDeadline = request.receivedAt + settings().limits.writeAnswer;
        deadline_->set(current_->writeDeadline);  // the read limit no longer holds while the answer is made
        current_->parser.reset();

        if (turnedAway_) {
            current_->keepAlive = false;
            return writeWhole(serviceUnavailable());
        }
        if (std::optional<Reply> reply = registry_->handler().answerAtOnce(request)) return writeWhole(std::move(*reply));
        // The answer comes later through the queue, which keeps the connection alive.
        queue_.startAnswer(current_->headRequest);
        std::shared_ptr<ReplyWriter> writer(shared_from_this(), &queue_);
        registry_->handler().answerLater(request, std::move(writer), exchanges_);
    }

    // The giver has finished and its pieces have gone out.
    void answerFinished() {
        if (current_->faulted) return;  // the fault's own answer ends the connection
        // An answer cut short must not look whole: the connection closes.
        if (!queue_.complete()) return close();
        afterAnswer(current_->streamKeepAlive);
    }

    // ---- writing the answer ----

    http::response<http::string_body> wholeResponse(Reply reply) {
        http::response<http::string_body> res{http::status(reply.status), current_->version};
        for (auto& f : reply.fields) res.insert(f.name, f.value);
        if (!hasField(reply.fields, "Date")) res.set(http::field::date, httpDate(std::chrono::system_clock::now()));
        // The answer to a HEAD request tells the length its body would have.
        if (!isBodyless(reply.status, false)) res.content_length(reply.body.size());
        if (!isBodyless(reply.status, current_->headRequest)) res.body() = std::move(reply.body);
        res.keep_alive(current_->keepAlive && !registry_->stopping());
        return res;
    }

    void writeWhole(Reply reply) {
        current_->whole.emplace(wholeResponse(std::move(reply)));
        current_->headOut = true;
        deadline_->set(current_->writeDeadline);
        http::async_write(socket_, *current_->whole, then(&Connection::onWholeWritten));
    }

    void onWholeWritten(beast::error_code ec, std::size_t) {
        bool keep = current_->whole->keep_alive();
        current_->whole.reset();
        if (ec) return close();
        afterAnswer(keep);
    }

    // The given pieces, in order; the queue wakes this again when it runs dry.
    void writeNext() {
        bool finished = false;
        ReplyQueue::Piece* piece = queue_.next(finished);
        if (!piece) {
            if (finished) answerFinished();
            return;
        }
        deadline_->set(current_->writeDeadline);
        switch (piece->kind) {
        case ReplyQueue::Piece::Whole:
            current_->whole.emplace(wholeResponse(std::move(piece->reply)));
            current_->streamKeepAlive = current_->whole->keep_alive();
            current_->headOut = true;
            return http::async_write(socket_, *current_->whole, then(&Connection::onPieceWritten));
        case ReplyQueue::Piece::Head:
            startStream(*piece);
            current_->headOut = true;
            if (!current_->skipBody && loadGivenBody(queue_.alsoNext(ReplyQueue::Piece::Body)))
                return http::async_write(socket_, *current_->serializer, then(&Connection::onPieceWritten));
            return http::async_write_header(socket_, *current_->serializer, then(&Connection::onPieceWritten));
        case ReplyQueue::Piece::Body:
            if (current_->skipBody) return onPieceWritten({}, 0);
            loadGivenBody(piece);
            return http::async_write(socket_, *current_->serializer, then(&Connection::onPieceWritten));
        case ReplyQueue::Piece::End:
            if (current_->skipBody || !current_->serializer) return onPieceWritten({}, 0);
            current_->streamed->body().data = nullptr;
            current_->streamed->body().size = 0;
            current_->streamed->body().more = false;
            return http::async_write(socket_, *current_->serializer, then(&Connection::onPieceWritten));
        }
    }

    // The head of a relayed answer: its own length, or chunks, or (HTTP/1.0) until close.
    void startStream(const ReplyQueue::Piece& head) {
        current_->streamed.emplace();
        current_->streamed->result(http::status(head.status));
        current_->streamed->version(current_->version);
        for (const auto& f : head.fields) current_->streamed->insert(f.name, f.value);
        bool hasLength = contentLength(head.fields).size.has_value();  // the queue lets no other length through
        // The origin's Date is relayed among its fields; an answer without one gets the bridge's.
        if (!hasField(head.fields, "Date")) current_->streamed->set(http::field::date, httpDate(std::chrono::system_clock::now()));
        bool bodyless = isBodyless(head.status, current_->headRequest);
        bool chunked = !bodyless && !hasLength && current_->version >= 11;
        if (chunked) current_->streamed->chunked(true);
        current_->streamKeepAlive = current_->keepAlive && !registry_->stopping() && (bodyless || hasLength || chunked);
        current_->streamed->keep_alive(current_->streamKeepAlive);
        current_->skipBody = bodyless;
        current_->streamed->body().data = nullptr;
        current_->streamed->body().more = true;
        current_->serializer.emplace(*current_->streamed);
    }

    // A body piece, and the end when it is given already, go out in the next write.
    // Whether there is anything to write.
    bool loadGivenBody(ReplyQueue::Piece* body) {
        current_->streamed->body().data = body ? body->bytes.data() : nullptr;
        current_->streamed->body().size = body ? body->bytes.size() : 0;
        current_->streamed->body().more = !queue_.alsoNext(ReplyQueue::Piece::End);
        return body || !current_->streamed->body().more;
    }

    void onPieceWritten(beast::error_code ec, std::size_t) {
        if (ec == http::error::need_buffer) ec = {};  // a body piece went out whole
        if (ec) {
            queue_.writeFailed();
            return close();
        }
        queue_.written();
        current_->whole.reset();
        writeNext();
    }

    void afterAnswer(bool keepAlive) {
        if (turnedAway_) {
            beast::error_code ec;
            socket_.shutdown(tcp::socket::shutdown_send, ec);
            phase_ = Phase::Draining;
            return drain();
        }
        if (!keepAlive || registry_->stopping()) {
            beast::error_code ec;
            socket_.shutdown(tcp::socket::shutdown_send, ec);
            close();
            return;
        }
        first_ = false;
        waitForRequest();
    }

    const std::shared_ptr<ConnectionRegistry> registry_;
    platform::HttpExchanges& exchanges_;  // on the connection's own loop, which outlives it
    tcp::socket socket_;
    std::optional<platform::MovingDeadline> deadline_;
    beast::flat_buffer buffer_;
    std::optional<ConnectionRegistry::Ticket> ticket_;

    // On the strand.
    std::optional<RequestState> current_;  // always one: the request being served, or the last
    Phase phase_ = Phase::Idle;
    bool first_ = true;
    bool turnedAway_ = false;   // over the cap: 503 and close
    bool readPending_ = false;  // a read of the next request's first bytes is under way

    // Shared with the giver of a later answer.
    ReplyQueue queue_;
};

}  // namespace

std::shared_ptr<ConnectionControl> serveConnection(const std::shared_ptr<ConnectionRegistry>& registry,
                                                   tcp::socket socket, platform::HttpExchanges& exchanges) {
    auto connection = std::make_shared<Connection>(registry, std::move(socket), exchanges);
    connection->start();
    return connection;
}

}  // namespace borvant::bridge
