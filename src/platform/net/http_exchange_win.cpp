#include "platform/net/http_exchange.h"

#include <algorithm>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "base/environment.h"
#include "base/text.h"
#include "base/utf16_win.h"
#include "platform/net/body_decoder.h"
#include "platform/net/http_exchange_text.h"
#include "platform/net/http_text.h"
#include "platform/net/origin_address.h"

#include <winhttp.h>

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

// WinHTTP reads no proxy variables itself: the proxy the environment names for a request
// (proxyFor) is its session's; no bypass list is given, the choice is made per request.
HINTERNET openSession(const std::string& proxy) {
    if (proxy.empty())
        return WinHttpOpen(L"Borvant", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                           WINHTTP_FLAG_ASYNC);
    std::wstring wideProxy = widen(winHttpProxyName(proxy));
    return WinHttpOpen(L"Borvant", WINHTTP_ACCESS_TYPE_NAMED_PROXY, wideProxy.c_str(), WINHTTP_NO_PROXY_BYPASS,
                       WINHTTP_FLAG_ASYNC);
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
    bool checkAddress = false;  // connected to the origin itself: its address must not be local
    std::unique_ptr<char[]> buffer;  // readSize bytes WinHTTP reads the body into; the receiver gets views of it
};

struct Completion {
    DWORD status = 0;
    DWORD length = 0;              // DATA_AVAILABLE: bytes waiting; READ_COMPLETE: bytes read
    WINHTTP_ASYNC_RESULT error{};  // REQUEST_ERROR
    std::string address;           // CONNECTED_TO_SERVER: a local address, refused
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

    void start(HINTERNET session, const HttpGetRequest& request, bool checkAddress) {
        url_ = addressOf(request);
        if (request.scheme != "http" && request.scheme != "https")
            return failSoon("unsupported protocol scheme \"" + request.scheme + "\"");
        if (request.deadline <= Clock::now()) return failSoon("timed out before the request was sent");
        if (!session) return failSoon(errorText("WinHttpOpen", GetLastError()));
        session_ = session;
        asked_ = request;
        checkAddress_ = checkAddress;

        // One timer for the whole exchange; WinHTTP's own time-outs are per step.
        deadline_.expires_at(request.deadline);
        deadline_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
            if (auto self = weak.lock(); self && !ec) self->finish(self->failure("timed out"));
        });
        // WinHTTP tells the address it connected to only once connected, when a request over
        // plain http is about to go out: the name is resolved and checked here first, and
        // WinHTTP connects to the address checked (the Host line still names the name). Over
        // https the certificate must name the site before anything is sent, and the check
        // on connecting suffices.
        boost::system::error_code notLiteral;
        asio::ip::make_address(request.host, notLiteral);
        if (checkAddress && request.scheme == "http" && notLiteral) return resolve();
        opening_ = true;
        open(request.host);
        opening_ = false;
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
    // The origin's addresses, on a thread of Asio's; every one must be outside this machine
    // and its network.
    void resolve() {
        resolver_.emplace(strand_);
        resolver_->async_resolve(asked_.host, std::to_string(port()),
                                 [weak = weak_from_this()](boost::system::error_code ec,
                                                           asio::ip::tcp::resolver::results_type found) {
                                     auto self = weak.lock();
                                     if (!self || self->finished_ || ec == asio::error::operation_aborted) return;
                                     if (ec) return self->finish(self->failure("no such host: " + ec.message()));
                                     std::string chosen;
                                     for (const auto& entry : found) {
                                         asio::ip::address a = entry.endpoint().address();
                                         if (isLocalNetworkAddress(a.to_string()))
                                             return self->finish(self->failure("the origin's address " + a.to_string() +
                                                                               " is on this machine or its network"));
                                         if (chosen.empty() || (a.is_v4() && chosen.find(':') != std::string::npos))
                                             chosen = a.to_string();
                                     }
                                     if (chosen.empty()) return self->finish(self->failure("no address for the host"));
                                     self->open(chosen);
                                 });
    }

    INTERNET_PORT port() const {
        return INTERNET_PORT(asked_.port ? asked_.port
                                         : asked_.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT
                                                                    : INTERNET_DEFAULT_HTTP_PORT);
    }

    // Connects to `server` (the host, or the address it was checked at) and sends the request.
    void open(const std::string& server) {
        const HttpGetRequest& request = asked_;
        // Within start() the caller is still setting up: a failure is told later.
        auto failOpening = [&](const std::string& why) { opening_ ? failSoon(why) : finish(failure(why)); };
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - Clock::now());
        if (left.count() <= 0) return failOpening("timed out before the request was sent");
        connection_ = WinHttpConnect(session_, widen(server).c_str(), port(), 0);
        if (!connection_) return failOpening(errorText("WinHttpConnect", GetLastError()));
        request_ = WinHttpOpenRequest(connection_, L"GET", widen(request.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      request.scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
        if (!request_) return failOpening(errorText("WinHttpOpenRequest", GetLastError()));

        // Redirects are the caller's to check and follow; cookies are neither sent nor kept.
        DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
        int ms = int(left.count());
        WinHttpSetTimeouts(request_, ms, ms, ms, ms);
        DWORD headTimeout = DWORD(ms);  // waiting for the head has a time-out of its own
        WinHttpSetOption(request_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headTimeout, sizeof headTimeout);

        std::string headers;
        for (const HttpField& f : request.headers) headers += f.name + ": " + f.value + "\r\n";
        headers += "Accept-Encoding: " + std::string(acceptedCodings) + "\r\n";
        std::wstring wideHeaders = widen(headers);
        WinHttpAddRequestHeaders(request_, wideHeaders.c_str(), DWORD(-1L),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);

        if (!listen(checkAddress_)) return failOpening(errorText("WinHttpSetStatusCallback", GetLastError()));
        if (!WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                reinterpret_cast<DWORD_PTR>(context_)))
            return failOpening(errorText("WinHttpSendRequest", GetLastError()));
    }

    // The request handle's completions come to onStatus, with the context as its value.
    bool listen(bool checkAddress) {
        auto* context = new RequestContext(strand_);
        context->exchange = weak_from_this();
        context->checkAddress = checkAddress;
        DWORD_PTR value = reinterpret_cast<DWORD_PTR>(context);
        if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof value) ||
            WinHttpSetStatusCallback(request_, &WinHttpExchange::onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                         WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER,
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
        case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
            // The address comes as text; a connection to the origin's own address on this
            // machine or its network fails the exchange before its answer is read.
            if (!context->checkAddress || !info) return;
            if (!isLocalNetworkAddress(narrow(static_cast<const wchar_t*>(info)))) return;
            break;
        default: return;
        }
        Completion done;
        if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) done.address = narrow(static_cast<const wchar_t*>(info));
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
        case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
            return finish(failure("the origin's address " + done.address + " is on this machine or its network"));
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
        head.decoded = decodableCoding(head.fields);
        declared_ = declaredLength(head.fields);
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
        if (head.decoded && !dropping_) decoder_.emplace();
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
        // Wine's WinHTTP hands on what the origin sent beyond the declared length: the body
        // ends there, and the connection, out of step, is not kept.
        if (declared_ && received_ + length > *declared_) {
            length = DWORD(*declared_ - received_);
            overlong_ = true;
        }
        received_ += length;
        if (dropping_) return askForData();
        std::string_view bytes(context_->buffer.get(), length);
        if (decoder_) decoder_->give(bytes);
        else piece_ = bytes;
        handOn();
    }

    // The pieces of what was read, in turn, handed on as they lie in the buffer; then the
    // next question.
    void handOn() {
        for (;;) {
            if (piece_.empty() && decoder_) {
                auto decoded = decoder_->next();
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
            if (!decoder_) break;
        }
        if (overlong_) return endOfBody();
        askForData();
    }

    // A read with nothing ends the body, whole or not: only its declared length or its coding's
    // own end tells. (A chunked body without a coding ends where WinHTTP says: Windows reports
    // a cut or malformed chunk as an error, Wine's reads it as the end.)
    void endOfBody() {
        if (declared_ && received_ < *declared_)
            return finish(failure("the body ends after " + std::to_string(received_) + " of its " +
                                  std::to_string(*declared_) + " bytes"));
        if (decoder_ && !decoder_->complete()) return finish(failure("the compressed body ends early"));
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
        if (resolver_) resolver_->cancel();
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
        std::string port = r.port ? ":" + std::to_string(r.port) : "";
        return r.scheme + "://" + bracketedHost(r.host) + port + r.target;
    }

    Strand strand_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;  // the loop outlives the exchange
    asio::steady_timer deadline_;
    std::shared_ptr<ExchangeReceiver> receiver_;
    std::string url_;
    HINTERNET session_ = nullptr;
    HttpGetRequest asked_;
    bool checkAddress_ = false;
    bool opening_ = false;  // open() runs within start()
    std::optional<asio::ip::tcp::resolver> resolver_;  // an http origin's name, resolved first
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    RequestContext* context_ = nullptr;  // WinHTTP's until the request handle closes
    std::string_view piece_;             // what the receiver has yet to take
    std::optional<BodyDecoder> decoder_;
    std::optional<std::uint64_t> declared_;  // the body's length by its head
    std::uint64_t received_ = 0;             // body bytes read, before decoding
    bool overlong_ = false;                  // more came than declared
    bool dropping_ = false;
    bool paused_ = false;
    bool finished_ = false;
};

class WinHttpExchanges final : public HttpExchanges {
public:
    explicit WinHttpExchanges(asio::io_context& loop) : loop_(loop), strand_(asio::make_strand(loop)) {}
    ~WinHttpExchanges() override {
        for (auto& [proxy, session] : sessions_)
            if (session) WinHttpCloseHandle(session);
    }

    void post(std::function<void()> step) override { asio::post(strand_, std::move(step)); }
    std::function<void()> postAt(std::chrono::steady_clock::time_point when, std::function<void()> step) override {
        auto timer = std::make_shared<asio::steady_timer>(strand_, when);
        timer->async_wait([timer, step = std::move(step)](boost::system::error_code ec) {
            if (!ec) step();
        });
        return [weak = std::weak_ptr<asio::steady_timer>(timer)] {
            if (auto timer = weak.lock()) timer->cancel();
        };
    }

    std::shared_ptr<Exchange> get(const HttpGetRequest& request, std::shared_ptr<ExchangeReceiver> receiver) override {
        auto exchange = std::make_shared<WinHttpExchange>(loop_, strand_, std::move(receiver));
        std::string proxy = proxyFor(request.scheme, request.host, true);
        exchange->start(session(proxy), request, proxy.empty() && !request.localOriginAllowed);
        return exchange;
    }

private:
    // One session per proxy (or none), each keeping its connections for the next exchange to
    // the same host.
    HINTERNET session(const std::string& proxy) {
        HINTERNET& session = sessions_[proxy];
        if (!session) session = openSession(proxy);
        return session;
    }

    asio::io_context& loop_;
    Strand strand_;
    std::map<std::string, HINTERNET> sessions_;
};

}  // namespace

// WinHTTP keeps each session's connections for the next request to the same server, with no
// cap of its own on how many; the certificates come from the system store.
std::shared_ptr<HttpExchanges> makeHttpExchanges(boost::asio::io_context& loop, int) {
    return std::make_shared<WinHttpExchanges>(loop);
}

}  // namespace borvant::platform
