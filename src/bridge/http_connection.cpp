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

#include "bridge/reply_queue.h"
#include "platform/moving_deadline.h"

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
          readDeadline_(Clock::now() + settings().limits.readRequest),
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
        bool tell = phase_ != Phase::Idle && !headOut_ && !faulted_;
        faulted_ = true;
        queue_.fail();
        if (!tell) return close();
        keepAlive_ = false;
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
        keepAlive_ = false;
        writeDeadline_ = Clock::now() + settings().limits.writeAnswer;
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
        serializer_.reset();
        streamed_.reset();
        deadline_->set(first_ ? readDeadline_ : Clock::now() + settings().limits.idle);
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
    // for one that came while the last answer was made, from the end of that answer.
    void startRequest() {
        if (!first_) readDeadline_ = Clock::now() + settings().limits.readRequest;
        readHeader();
    }

    void readHeader() {
        phase_ = Phase::Reading;
        registry_->markAnswering(*ticket_);  // a request has begun: it is not closed for another
        headOut_ = false;
        faulted_ = false;
        parser_.emplace();
        parser_->header_limit(headerLimit);
        parser_->body_limit(settings().capacity.requestBody);
        deadline_->set(readDeadline_);
        http::async_read_header(socket_, buffer_, *parser_, then(&Connection::onHeader));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        if (ec) return readFailed(ec);
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue") && !parser_->is_done())
            return asio::async_write(socket_, asio::buffer(continueLine), then(&Connection::onContinueSent));
        readBody();
    }

    void onContinueSent(beast::error_code ec, std::size_t) {
        if (ec) return close();
        readBody();
    }

    void readBody() {
        if (parser_->is_done()) return answer();
        http::async_read(socket_, buffer_, *parser_, then(&Connection::onBody));
    }

    void onBody(beast::error_code ec, std::size_t) {
        if (ec) return readFailed(ec);
        answer();
    }

    void readFailed(beast::error_code ec) {
        phase_ = Phase::Answering;
        keepAlive_ = false;
        writeDeadline_ = Clock::now() + settings().limits.writeAnswer;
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
        request.bridgePort = registry_->port();
        keepAlive_ = message.keep_alive();
        version_ = message.version();
        headRequest_ = message.method() == http::verb::head;
        writeDeadline_ = request.receivedAt + settings().limits.writeAnswer;
        deadline_->set(writeDeadline_);  // the read limit no longer holds while the answer is made
        parser_.reset();

        if (turnedAway_) {
            keepAlive_ = false;
            return writeWhole(serviceUnavailable());
        }
        if (std::optional<Reply> reply = registry_->handler().answerAtOnce(request)) return writeWhole(std::move(*reply));
        // The answer comes later through the queue, which keeps the connection alive.
        queue_.startAnswer(headRequest_);
        std::shared_ptr<ReplyWriter> writer(shared_from_this(), &queue_);
        registry_->handler().answerLater(request, std::move(writer), exchanges_);
    }

    // The giver has finished and its pieces have gone out.
    void answerFinished() {
        if (faulted_) return;  // the fault's own answer ends the connection
        // An answer cut short must not look whole: the connection closes.
        if (!queue_.complete()) return close();
        afterAnswer(streamKeepAlive_);
    }

    // ---- writing the answer ----

    http::response<http::string_body> wholeResponse(Reply reply) {
        http::response<http::string_body> res{http::status(reply.status), version_};
        for (auto& f : reply.fields) res.insert(f.name, f.value);
        if (!hasField(reply.fields, "Date")) res.set(http::field::date, httpDate(std::chrono::system_clock::now()));
        bool bodyless = reply.status == 204 || reply.status == 304 || reply.status < 200;
        if (!bodyless) res.content_length(reply.body.size());
        if (!headRequest_ && !bodyless) res.body() = std::move(reply.body);
        res.keep_alive(keepAlive_ && !registry_->stopping());
        return res;
    }

    void writeWhole(Reply reply) {
        whole_.emplace(wholeResponse(std::move(reply)));
        headOut_ = true;
        deadline_->set(writeDeadline_);
        http::async_write(socket_, *whole_, then(&Connection::onWholeWritten));
    }

    void onWholeWritten(beast::error_code ec, std::size_t) {
        bool keep = whole_->keep_alive();
        whole_.reset();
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
        deadline_->set(writeDeadline_);
        switch (piece->kind) {
        case ReplyQueue::Piece::Whole:
            whole_.emplace(wholeResponse(std::move(piece->reply)));
            streamKeepAlive_ = whole_->keep_alive();
            headOut_ = true;
            return http::async_write(socket_, *whole_, then(&Connection::onPieceWritten));
        case ReplyQueue::Piece::Head:
            startStream(*piece);
            headOut_ = true;
            if (!skipBody_ && loadGivenBody(queue_.alsoNext(ReplyQueue::Piece::Body)))
                return http::async_write(socket_, *serializer_, then(&Connection::onPieceWritten));
            return http::async_write_header(socket_, *serializer_, then(&Connection::onPieceWritten));
        case ReplyQueue::Piece::Body:
            if (skipBody_) return onPieceWritten({}, 0);
            loadGivenBody(piece);
            return http::async_write(socket_, *serializer_, then(&Connection::onPieceWritten));
        case ReplyQueue::Piece::End:
            if (skipBody_ || !serializer_) return onPieceWritten({}, 0);
            streamed_->body().data = nullptr;
            streamed_->body().size = 0;
            streamed_->body().more = false;
            return http::async_write(socket_, *serializer_, then(&Connection::onPieceWritten));
        }
    }

    // The head of a relayed answer: its own length, or chunks, or (HTTP/1.0) until close.
    void startStream(const ReplyQueue::Piece& head) {
        streamed_.emplace();
        streamed_->result(http::status(head.status));
        streamed_->version(version_);
        bool hasLength = false;
        for (const auto& f : head.fields) {
            streamed_->insert(f.name, f.value);
            if (sameFieldName(f.name, "Content-Length")) hasLength = true;
        }
        // The origin's Date is relayed among its fields; an answer without one gets the bridge's.
        if (!hasField(head.fields, "Date")) streamed_->set(http::field::date, httpDate(std::chrono::system_clock::now()));
        bool bodyless = headRequest_ || head.status == 204 || head.status == 304 || head.status < 200;
        bool chunked = !bodyless && !hasLength && version_ >= 11;
        if (chunked) streamed_->chunked(true);
        streamKeepAlive_ = keepAlive_ && !registry_->stopping() && (bodyless || hasLength || chunked);
        streamed_->keep_alive(streamKeepAlive_);
        skipBody_ = bodyless;
        streamed_->body().data = nullptr;
        streamed_->body().more = true;
        serializer_.emplace(*streamed_);
    }

    // A body piece, and the end when it is given already, go out in the next write.
    // Whether there is anything to write.
    bool loadGivenBody(ReplyQueue::Piece* body) {
        streamed_->body().data = body ? body->bytes.data() : nullptr;
        streamed_->body().size = body ? body->bytes.size() : 0;
        streamed_->body().more = !queue_.alsoNext(ReplyQueue::Piece::End);
        return body || !streamed_->body().more;
    }

    void onPieceWritten(beast::error_code ec, std::size_t) {
        if (ec == http::error::need_buffer) ec = {};  // a body piece went out whole
        if (ec) {
            queue_.writeFailed();
            return close();
        }
        queue_.written();
        whole_.reset();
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
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<ConnectionRegistry::Ticket> ticket_;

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
    bool turnedAway_ = false;   // over the cap: 503 and close
    bool readPending_ = false;  // a read of the next request's first bytes is under way
    std::optional<http::response<http::string_body>> whole_;
    std::optional<http::response<http::buffer_body>> streamed_;
    std::optional<http::response_serializer<http::buffer_body>> serializer_;
    bool streamKeepAlive_ = false;
    bool skipBody_ = false;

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
