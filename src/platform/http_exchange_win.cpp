#include "platform/http_exchange.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "platform/environment.h"
#include "platform/http_text.h"
#include "platform/utf16_win.h"

#include <winhttp.h>
#include <zlib.h>

namespace borvant::platform {

namespace {

namespace asio = boost::asio;
using Strand = asio::strand<asio::io_context::executor_type>;
using Clock = std::chrono::steady_clock;

// ---- WinHTTP's words ----

std::string errorText(const char* what, DWORD code) {
    if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) return std::string(what) + ": timed out";
    return std::string(what) + " failed with error " + std::to_string(code);
}

// The first of the environment variables that is set and not empty.
std::string firstSet(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto v = environmentValue(name); v && !v->empty()) return *v;
    return {};
}

// "http://host:port/" as WinHTTP names a proxy: "host:port".
std::string proxyServer(std::string value) {
    if (std::size_t scheme = value.find("://"); scheme != std::string::npos) value = value.substr(scheme + 3);
    return value.substr(0, value.find('/'));
}

// WinHTTP reads no proxy variables itself: HTTP_PROXY or HTTPS_PROXY (either case), by the
// request's scheme, becomes the session's proxy and NO_PROXY its bypass list.
HINTERNET openSession(const std::string& scheme) {
    std::string proxy = scheme == "https" ? firstSet({"HTTPS_PROXY", "https_proxy"}) : firstSet({"HTTP_PROXY", "http_proxy"});
    if (proxy.empty())
        return WinHttpOpen(L"Borvant", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                           WINHTTP_FLAG_ASYNC);
    std::string bypass = firstSet({"NO_PROXY", "no_proxy"});
    std::replace(bypass.begin(), bypass.end(), ',', ';');
    std::wstring wideProxy = widen(proxyServer(proxy)), wideBypass = widen(bypass);
    return WinHttpOpen(L"Borvant", WINHTTP_ACCESS_TYPE_NAMED_PROXY, wideProxy.c_str(),
                       bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : wideBypass.c_str(), WINHTTP_FLAG_ASYNC);
}

HttpFields parseRawHeaders(const std::string& raw) {
    HttpFields fields;
    std::size_t start = raw.find("\r\n");  // past the status line
    while (start != std::string::npos && start + 2 < raw.size()) {
        start += 2;
        std::size_t end = raw.find("\r\n", start);
        std::string_view line(raw.data() + start, (end == std::string::npos ? raw.size() : end) - start);
        start = end;
        std::size_t colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos) continue;
        fields.push_back({trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))});
    }
    return fields;
}

std::string rawHeaders(HINTERNET h) {
    DWORD size = 0;
    WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    text.resize(size / sizeof(wchar_t));
    return narrow(text);
}

// "gzip" or "deflate" as the one content coding: decoded here. Anything else is relayed as sent.
bool decodable(const HttpFields& fields) {
    int codings = 0;
    bool known = false;
    for (const HttpField& f : fields) {
        if (!sameName(f.name, "Content-Encoding")) continue;
        ++codings;
        std::string v = trimmed(f.value);
        known = sameName(v, "gzip") || sameName(v, "deflate");
    }
    return codings == 1 && known;
}

// Decodes a gzip or deflate body piece by piece, so that a receiver that holds on gets the
// same piece again. WinHTTP's own decompression is not used: it is missing on some systems,
// and its effect on the headers is not ours to check.
class Inflater {
public:
    Inflater() { inflateInit2(&zs_, 32 + MAX_WBITS); }  // gzip or zlib, by their header
    ~Inflater() { inflateEnd(&zs_); }

    void give(std::string_view in) {
        in_ = in;
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs_.avail_in = uInt(in.size());
    }

    // The next decoded piece of what was given; empty once it is used up. No value: the body
    // is not what its coding says.
    std::optional<std::string_view> next() {
        while (zs_.avail_in > 0 && !ended_) {
            zs_.next_out = reinterpret_cast<Bytef*>(out_);
            zs_.avail_out = sizeof out_;
            int rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc == Z_DATA_ERROR && !producedAny_ && !raw_) {
                // Some servers send "deflate" without its zlib wrapper.
                raw_ = true;
                inflateEnd(&zs_);
                zs_ = {};
                inflateInit2(&zs_, -MAX_WBITS);
                give(in_);
                continue;
            }
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
            if (rc == Z_STREAM_END) ended_ = true;
            std::size_t n = sizeof out_ - zs_.avail_out;
            if (n > 0) {
                producedAny_ = true;
                return std::string_view(out_, n);
            }
            if (rc == Z_BUF_ERROR) break;
        }
        return std::string_view();
    }
    bool complete() const { return ended_; }

private:
    z_stream zs_{};
    std::string_view in_;
    char out_[65536];
    bool raw_ = false;
    bool producedAny_ = false;
    bool ended_ = false;
};

// "close" among the answer's Connection lines: the origin ends the connection after this
// answer. WinHTTP (Wine's at least) looks only at the first such line, and only for a whole
// value "close"; otherwise it keeps the connection for the next request, holding the origin's
// socket open until its own idle time-out.
bool asksToClose(const HttpFields& fields) {
    for (const HttpField& f : fields) {
        if (!sameName(f.name, "Connection")) continue;
        std::string_view rest = f.value;
        while (!rest.empty()) {
            std::size_t comma = rest.find(',');
            if (sameName(trimmed(rest.substr(0, comma)), "close")) return true;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

// ---- one exchange ----

class WinHttpExchange;

constexpr std::size_t readSize = 128 * 1024;

// What WinHTTP's callback reaches through the request handle's context value. WinHTTP may
// still call, and finish a read into `buffer`, until it says the handle is closing, so this
// lives until then, apart from the exchange, which may be gone long before. The strand goes
// with the exchange: a strand must not outlive its loop, and WinHTTP may say the handle is
// closing after the loop is gone.
struct RequestContext {
    explicit RequestContext(Strand s) : strand(std::move(s)), buffer(new char[readSize]) {}
    std::mutex mu;
    std::optional<Strand> strand;  // until the exchange has ended
    std::weak_ptr<WinHttpExchange> exchange;
    bool finished = false;  // the exchange has ended: nothing more is posted (the loop may be gone)
    std::unique_ptr<char[]> buffer;  // readSize bytes WinHTTP reads the body into; the receiver gets views of it
};

struct Completion {
    DWORD status = 0;
    DWORD length = 0;              // DATA_AVAILABLE: bytes waiting; READ_COMPLETE: bytes read
    WINHTTP_ASYNC_RESULT error{};  // REQUEST_ERROR
};

// Every step runs on the strand: send → receive the head → ask what has arrived → read it →
// hand it on (the receiver may hold on; resume() hands the same piece again) → ask again,
// until a read returns nothing.
class WinHttpExchange final : public Exchange, public std::enable_shared_from_this<WinHttpExchange> {
public:
    WinHttpExchange(asio::io_context& loop, Strand strand, std::shared_ptr<ExchangeReceiver> receiver)
        : strand_(std::move(strand)),
          guard_(asio::make_work_guard(loop)),
          deadline_(strand_),
          receiver_(std::move(receiver)) {}

    ~WinHttpExchange() override { closeRequest(); }

    void start(HINTERNET session, const HttpGetRequest& request) {
        url_ = addressOf(request);
        if (request.scheme != "http" && request.scheme != "https")
            return failSoon("unsupported protocol scheme \"" + request.scheme + "\"");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - Clock::now());
        if (left.count() <= 0) return failSoon("timed out before the request was sent");
        if (!session) return failSoon(errorText("WinHttpOpen", GetLastError()));

        INTERNET_PORT port = INTERNET_PORT(request.port ? request.port
                                                         : request.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT
                                                                                     : INTERNET_DEFAULT_HTTP_PORT);
        connection_ = WinHttpConnect(session, widen(request.host).c_str(), port, 0);
        if (!connection_) return failSoon(errorText("WinHttpConnect", GetLastError()));
        request_ = WinHttpOpenRequest(connection_, L"GET", widen(request.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      request.scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
        if (!request_) return failSoon(errorText("WinHttpOpenRequest", GetLastError()));

        // Redirects are the caller's to check and follow; cookies are neither sent nor kept.
        DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
        int ms = int(left.count());
        WinHttpSetTimeouts(request_, ms, ms, ms, ms);
        DWORD headTimeout = DWORD(ms);  // waiting for the head has a time-out of its own
        WinHttpSetOption(request_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headTimeout, sizeof headTimeout);

        std::string headers;
        for (const HttpField& f : request.headers) headers += f.name + ": " + f.value + "\r\n";
        headers += "Accept-Encoding: gzip, deflate\r\n";
        std::wstring wideHeaders = widen(headers);
        WinHttpAddRequestHeaders(request_, wideHeaders.c_str(), DWORD(-1L),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);

        if (!listen()) return failSoon(errorText("WinHttpSetStatusCallback", GetLastError()));

        // One timer for the whole exchange; WinHTTP's own time-outs are per step.
        deadline_.expires_at(request.deadline);
        deadline_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
            if (auto self = weak.lock(); self && !ec) self->finish(self->failure("timed out"));
        });
        if (!WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                reinterpret_cast<DWORD_PTR>(context_)))
            return failSoon(errorText("WinHttpSendRequest", GetLastError()));
    }

    void resume() override {
        if (!paused_ || finished_) return;
        auto keep = shared_from_this();  // the receiver may let go of the exchange meanwhile
        paused_ = false;
        handOn();
    }

    void cancel() override {
        receiver_.reset();
        finish({});
    }

private:
    // The request handle's completions come to onStatus, with the context as its value.
    bool listen() {
        auto* context = new RequestContext(strand_);
        context->exchange = weak_from_this();
        DWORD_PTR value = reinterpret_cast<DWORD_PTR>(context);
        if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof value) ||
            WinHttpSetStatusCallback(request_, &WinHttpExchange::onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            delete context;  // no callback will ever see it
            return false;
        }
        context_ = context;
        return true;
    }

    // On a thread of WinHTTP's, or within a WinHTTP call on the strand: only posts.
    static void CALLBACK onStatus(HINTERNET, DWORD_PTR value, DWORD status, LPVOID info, DWORD length) {
        auto* context = reinterpret_cast<RequestContext*>(value);
        if (!context) return;
        switch (status) {
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            delete context;  // WinHTTP's last call for the handle
            return;
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: break;
        default: return;
        }
        Completion done;
        done.status = status;
        done.length = length;
        if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR && info)
            done.error = *static_cast<WINHTTP_ASYNC_RESULT*>(info);
        if (status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE && info) done.length = *static_cast<DWORD*>(info);
        std::lock_guard lock(context->mu);
        if (context->finished) return;
        asio::post(*context->strand, [weak = context->exchange, done] {
            if (auto self = weak.lock()) self->onCompletion(done);
        });
    }

    void onCompletion(const Completion& done) {
        if (finished_) return;
        switch (done.status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            if (!WinHttpReceiveResponse(request_, nullptr))
                finish(failure(errorText("WinHttpReceiveResponse", GetLastError())));
            return;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: return onHead();
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: return onAvailable(done.length);
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: return onRead(done.length);
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            return finish(failure(errorText(stepName(done.error.dwResult), done.error.dwError)));
        default: return;
        }
    }

    void onHead() {
        HttpResponseHead head;
        DWORD status = 0, size = sizeof status;
        if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return finish(failure(errorText("WinHttpQueryHeaders", GetLastError())));
        head.status = int(status);
        head.fields = parseRawHeaders(rawHeaders(request_));
        head.decoded = decodable(head.fields);
        if (asksToClose(head.fields)) {
            // Best effort: where WinHTTP reads every Connection line itself, it needs no telling.
            DWORD keepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
            WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &keepAlive, sizeof keepAlive);
        }
        if (!receiver_ || !receiver_->onHead(head)) {
            // A small body (a redirect's) is read and dropped, so the connection goes back to
            // the session for the next request; a big or unknown one is not worth waiting for.
            if (finished_ || !declaresSmallBody(head.fields)) return finish({});
            dropping_ = true;
        }
        if (finished_) return;
        if (head.decoded && !dropping_) inflater_.emplace();
        askForData();
    }

    // What has arrived is read at once: a read never waits for a full buffer.
    void askForData() {
        if (!WinHttpQueryDataAvailable(request_, nullptr))
            finish(failure(errorText("WinHttpQueryDataAvailable", GetLastError())));
    }

    void onAvailable(DWORD available) {
        // Nothing available: the body has ended. The read that then returns nothing is what
        // makes WinHTTP see the end and give the connection back to the session's pool;
        // an exchange that stops short of it leaves the connection with the closed request.
        DWORD size = std::clamp<DWORD>(available, 1, DWORD(readSize));
        if (!WinHttpReadData(request_, context_->buffer.get(), size, nullptr))
            finish(failure(errorText("WinHttpReadData", GetLastError())));
    }

    void onRead(DWORD length) {
        if (length == 0) return endOfBody();
        if (dropping_) return askForData();
        std::string_view bytes(context_->buffer.get(), length);
        if (inflater_) inflater_->give(bytes);
        else piece_ = bytes;
        handOn();
    }

    // The pieces of what was read, in turn, handed on as they lie in the buffer; then the
    // next question.
    void handOn() {
        for (;;) {
            if (piece_.empty() && inflater_) {
                auto decoded = inflater_->next();
                if (!decoded) return finish(failure("the compressed body is damaged"));
                piece_ = *decoded;
            }
            if (piece_.empty()) break;
            if (!receiver_) return finish({});
            bool taken = receiver_->onBody(piece_);
            if (finished_) return;  // cancelled from within
            if (!taken) {
                paused_ = true;  // resume() hands the same piece again
                return;
            }
            piece_ = {};
            if (!inflater_) break;
        }
        askForData();
    }

    void endOfBody() {
        if (inflater_ && !inflater_->complete()) return finish(failure("the compressed body ends early"));
        finish({});
    }

    // Told on the strand, never from within start(): the caller is still setting up.
    void failSoon(std::string why) {
        asio::post(strand_, [self = shared_from_this(), why = std::move(why)] { self->finish(self->failure(why)); });
    }

    Result<void> failure(const std::string& why) const { return fail("Get \"" + url_ + "\": " + why); }

    // Once: the request closes (a step still under way ends with it) and the receiver hears.
    void finish(const Result<void>& result) {
        if (finished_) return;
        finished_ = true;
        deadline_.cancel();
        closeRequest();
        guard_.reset();
        if (auto receiver = std::move(receiver_)) receiver->onEnd(result);
    }

    void closeRequest() {
        if (context_) {
            std::lock_guard lock(context_->mu);
            context_->finished = true;
            context_->strand.reset();  // while the loop is sure to exist
        }
        context_ = nullptr;  // WinHTTP's last call for the request handle frees it
        piece_ = {};
        if (request_) WinHttpCloseHandle(request_);
        if (connection_) WinHttpCloseHandle(connection_);
        request_ = connection_ = nullptr;
    }

    static const char* stepName(DWORD_PTR api) {
        switch (api) {
        case API_RECEIVE_RESPONSE: return "WinHttpReceiveResponse";
        case API_QUERY_DATA_AVAILABLE: return "WinHttpQueryDataAvailable";
        case API_READ_DATA: return "WinHttpReadData";
        case API_SEND_REQUEST: return "WinHttpSendRequest";
        default: return "WinHTTP";
        }
    }

    static std::string addressOf(const HttpGetRequest& r) {
        std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
        std::string port = r.port ? ":" + std::to_string(r.port) : "";
        return r.scheme + "://" + host + port + r.target;
    }

    Strand strand_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;  // the loop outlives the exchange
    asio::steady_timer deadline_;
    std::shared_ptr<ExchangeReceiver> receiver_;
    std::string url_;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    RequestContext* context_ = nullptr;  // WinHTTP's until the request handle closes
    std::string_view piece_;             // what the receiver has yet to take
    std::optional<Inflater> inflater_;
    bool dropping_ = false;
    bool paused_ = false;
    bool finished_ = false;
};

class WinHttpExchanges final : public HttpExchanges {
public:
    explicit WinHttpExchanges(asio::io_context& loop) : loop_(loop), strand_(asio::make_strand(loop)) {}
    ~WinHttpExchanges() override {
        for (HINTERNET session : {http_, https_})
            if (session) WinHttpCloseHandle(session);
    }

    void post(std::function<void()> step) override { asio::post(strand_, std::move(step)); }

    std::shared_ptr<Exchange> get(const HttpGetRequest& request, std::shared_ptr<ExchangeReceiver> receiver) override {
        auto exchange = std::make_shared<WinHttpExchange>(loop_, strand_, std::move(receiver));
        exchange->start(session(request.scheme), request);
        return exchange;
    }

private:
    // One session per scheme, each with its own proxy; each keeps its connections for the next
    // exchange to the same host.
    HINTERNET session(const std::string& scheme) {
        HINTERNET& session = scheme == "https" ? https_ : http_;
        if (!session) session = openSession(scheme);
        return session;
    }

    asio::io_context& loop_;
    Strand strand_;
    HINTERNET http_ = nullptr;
    HINTERNET https_ = nullptr;
};

}  // namespace

// WinHTTP keeps the connections of each session in a pool of its own, and Schannel the TLS
// sessions of the process.
std::shared_ptr<HttpExchanges> makeHttpExchanges(boost::asio::io_context& loop, int) {
    return std::make_shared<WinHttpExchanges>(loop);
}

}  // namespace borvant::platform
