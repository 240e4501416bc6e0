#include "platform/net/http_exchange.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/environment.h"
#include "base/text.h"
#include "platform/net/body_decoder.h"
#include "platform/net/http_text.h"
#include "platform/net/moving_deadline.h"
#include "platform/net/origin_address.h"

namespace borvant::platform {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Strand = asio::strand<asio::io_context::executor_type>;

constexpr std::size_t maxIdleHandles = 32;

// A socket that curl reads and writes itself; the loop only waits for it to be ready.
// Asio's reactor reports readiness by edges, so after curl has acted on it the socket is
// polled once more: bytes curl left unread raise no further edge.
struct CurlSocket {
    explicit CurlSocket(const Strand& strand) : socket(strand) {}
    tcp::socket socket;
    int wanted = 0;        // CURL_POLL_IN / OUT / INOUT
    bool reading = false;  // a wait is pending
    bool writing = false;
    bool closed = false;
};

class CurlExchanges;

class CurlExchange final : public Exchange {
public:
    CurlExchange(std::weak_ptr<CurlExchanges> owner, std::shared_ptr<ExchangeReceiver> receiver, CURL* easy)
        : owner_(std::move(owner)), receiver_(std::move(receiver)), easy_(easy) {}
    ~CurlExchange() override {
        if (easy_) curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
    }
    void resume() override;
    void cancel() override;

    std::weak_ptr<CurlExchanges> owner_;
    std::shared_ptr<ExchangeReceiver> receiver_;  // until the end or a cancel
    CURL* easy_;  // handed back to the exchanges when the exchange ends
    curl_slist* headers_ = nullptr;
    std::string url_;
    HttpResponseHead head_;
    bool headDone_ = false;
    bool stoppedByReceiver_ = false;
    bool paused_ = false;
    bool discarding_ = false;  // no body wanted, a small one read to keep the connection
    // A coded body is decoded here, not by curl, which would keep all that one read decodes
    // to while the receiver holds on. `piece_` is what the receiver has yet to take of it.
    std::optional<BodyDecoder> decoder_;
    std::string_view piece_;
    bool redelivered_ = false;  // curl hands the refused bytes again, part of which was decoded
    std::size_t delivered_ = 0; // the size of curl's last piece, whose tail the decoder holds
    std::string fault_;         // why the body was refused
    bool checkAddress_ = true;  // connected to the origin itself, not to a proxy
    std::string refused_;       // why a connection was not made
    char error_[CURL_ERROR_SIZE] = "";
};

class CurlExchanges final : public HttpExchanges, public std::enable_shared_from_this<CurlExchanges> {
public:
    CurlExchanges(asio::io_context& loop, int keptConnections)
        : strand_(asio::make_strand(loop)),
          timer_(strand_, [this] { act(CURL_SOCKET_TIMEOUT, 0); }),
          trustedFile_(environmentValue("SSL_CERT_FILE").value_or("")),
          trustedFolder_(environmentValue("SSL_CERT_DIR").value_or("")) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        // Without a size libcurl keeps a few times the handles added at the moment, and as
        // exchanges end it closes connections the next burst opens again.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, long(keptConnections));
        // TLS sessions resumed by whichever handle makes the next connection to a host; all
        // handles are used on the strand, so the share needs no locks.
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        if (trustedFile_.empty()) {
            CURL* probe = curl_easy_init();
            char* bundle = nullptr;
            if (probe && curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle)
                trustedFile_ = bundle;
            if (probe) curl_easy_cleanup(probe);
        }
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlExchanges::onSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlExchanges::onTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
    ~CurlExchanges() override {
        for (auto& [easy, exchange] : running_) {
            curl_multi_remove_handle(multi_, easy);
            curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);  // the exchange may outlive the share
        }
        running_.clear();
        for (CURL* easy : idle_) curl_easy_cleanup(easy);
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
        if (trusted_) X509_STORE_free(trusted_);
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
    std::shared_ptr<Exchange> get(const HttpGetRequest& request, std::shared_ptr<ExchangeReceiver> receiver) override;
    void remove(CurlExchange& exchange, bool tell, const Result<void>& result);
    void act(curl_socket_t fd, int events);

private:
    static int onSocket(CURL*, curl_socket_t fd, int what, void* self, void*) {
        static_cast<CurlExchanges*>(self)->watch(fd, what);
        return 0;
    }
    static int onTimer(CURLM*, long ms, void* self) {
        static_cast<CurlExchanges*>(self)->arm(ms);
        return 0;
    }
    static curl_socket_t onOpen(void* self, curlsocktype, curl_sockaddr* address);
    static int onClose(void* self, curl_socket_t fd);
    static size_t onHeaderLine(char* data, size_t size, size_t count, void* user);
    static size_t onBodyBytes(char* data, size_t size, size_t count, void* user);
    static CURLcode onTlsContext(CURL*, void* context, void* self);
    void trustCertificates(CURL* easy);
    X509_STORE* trusted();

    void watch(curl_socket_t fd, int what);
    void waitFor(curl_socket_t fd, const std::shared_ptr<CurlSocket>& s, bool read);
    void arm(long ms);
    void finishDone();
    CURL* takeHandle();

    Strand strand_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    MovingDeadline timer_;  // curl's one timer; the exchanges outlive the running loop
    std::map<curl_socket_t, std::shared_ptr<CurlSocket>> sockets_;
    std::map<CURL*, std::shared_ptr<CurlExchange>> running_;
    // Handles of ended exchanges, set up for the next: a fresh one costs its options and
    // its receive buffer each time.
    std::vector<CURL*> idle_;
    // The trusted certificates: SSL_CERT_FILE and SSL_CERT_DIR when set, as OpenSSL's own
    // programs take them (a test authority is trusted the way the user's other programs
    // would), else libcurl's bundle; read into one store, once, for every TLS connection.
    std::string trustedFile_;
    const std::string trustedFolder_;
    X509_STORE* trusted_ = nullptr;
};

CURL* CurlExchanges::takeHandle() {
    if (idle_.empty()) return curl_easy_init();
    CURL* easy = idle_.back();
    idle_.pop_back();
    return easy;
}

std::shared_ptr<Exchange> CurlExchanges::get(const HttpGetRequest& request, std::shared_ptr<ExchangeReceiver> receiver) {
    auto exchange = std::make_shared<CurlExchange>(weak_from_this(), std::move(receiver), takeHandle());
    exchange->url_ = request.scheme + "://" + bracketedHost(request.host) + (request.port ? ":" + std::to_string(request.port) : "") + request.target;
    auto failNow = [&](const std::string& why) {
        // Told on the loop, never from within get(): the caller is still setting up.
        asio::post(strand_, [exchange, why = "Get \"" + exchange->url_ + "\": " + why] {
            if (auto receiver = std::move(exchange->receiver_)) receiver->onEnd(fail(why));
        });
        return exchange;
    };
    if (!exchange->easy_) return failNow("the HTTP client could not be created");
    if (request.scheme != "http" && request.scheme != "https")
        return failNow("unsupported protocol scheme \"" + request.scheme + "\"");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return failNow("timed out before the request was sent");

    CURL* e = exchange->easy_;
    // The proxy is chosen here, so that whether the connection goes to the origin is known:
    // "" keeps curl from reading the proxy variables itself, and an empty bypass list keeps
    // it from reading no_proxy, whose entries it would match in its own way (spaces, address
    // ranges, a trailing dot) and connect directly where the check was left out for a proxy.
    std::string proxy = proxyFor(request.scheme, request.host, false);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    exchange->checkAddress_ = proxy.empty() && !request.localOriginAllowed;
    for (const HttpField& f : request.headers)
        exchange->headers_ = curl_slist_append(exchange->headers_, (f.name + ": " + f.value).c_str());
    curl_easy_setopt(e, CURLOPT_URL, exchange->url_.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The exchange's one deadline; curl keeps one timer for all of them.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(left.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(left.count()));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, nullptr);
    exchange->headers_ = curl_slist_append(exchange->headers_, ("Accept-Encoding: " + std::string(acceptedCodings)).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, exchange->headers_);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlExchanges::onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, exchange.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlExchanges::onBodyBytes);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, exchange.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, exchange->error_);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlExchanges::onOpen);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, exchange.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &CurlExchanges::onClose);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(e, CURLOPT_PRIVATE, exchange.get());
    curl_easy_setopt(e, CURLOPT_SHARE, share_);
    trustCertificates(e);
    running_[e] = exchange;
    curl_multi_add_handle(multi_, e);  // curl asks for a timer at once, which starts it
    return exchange;
}

// libcurl would read the whole bundle again for every new TLS connection (its own cache of
// the store does not take here), about 20 ms of CPU each: the connections are given the one
// store instead, and libcurl reads nothing itself. Without a way to hand it over, libcurl reads
// the same certificates as before.
void CurlExchanges::trustCertificates(CURL* e) {
    if (curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &CurlExchanges::onTlsContext) == CURLE_OK) {
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        return;
    }
    curl_easy_setopt(e, CURLOPT_CAINFO, trustedFile_.empty() ? nullptr : trustedFile_.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, trustedFolder_.empty() ? nullptr : trustedFolder_.c_str());
}

// Read at the first TLS connection; a file or folder that cannot be read leaves nothing to
// trust, and every certificate fails verification.
X509_STORE* CurlExchanges::trusted() {
    if (trusted_) return trusted_;
    trusted_ = X509_STORE_new();
    if (!trusted_) return nullptr;
    if (!trustedFile_.empty()) X509_STORE_load_file(trusted_, trustedFile_.c_str());
    if (!trustedFolder_.empty()) X509_STORE_load_path(trusted_, trustedFolder_.c_str());
    return trusted_;
}

CURLcode CurlExchanges::onTlsContext(CURL*, void* context, void* self) {
    X509_STORE* store = static_cast<CurlExchanges*>(self)->trusted();
    if (!store) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), store);
    return CURLE_OK;
}

// The socket is made by the loop, so that the loop can wait for it; an origin's address on
// this machine or its network gets none, before anything is sent (curl tries the name's next
// address, if it has one).
curl_socket_t CurlExchanges::onOpen(void* user, curlsocktype, curl_sockaddr* address) {
    auto* exchange = static_cast<CurlExchange*>(user);
    auto me = exchange->owner_.lock();
    if (!me) return CURL_SOCKET_BAD;
    if (exchange->checkAddress_) {
        char text[INET6_ADDRSTRLEN] = "";
        const void* raw = address->family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr);
        inet_ntop(address->family, raw, text, sizeof text);
        if (isLocalNetworkAddress(text)) {
            exchange->refused_ = std::string("the origin's address ") + text + " is on this machine or its network";
            return CURL_SOCKET_BAD;
        }
    }
    auto s = std::make_shared<CurlSocket>(me->strand_);
    error_code ec;
    s->socket.open(address->family == AF_INET6 ? tcp::v6() : tcp::v4(), ec);
    if (ec) return CURL_SOCKET_BAD;
    curl_socket_t fd = s->socket.native_handle();
    me->sockets_[fd] = std::move(s);
    return fd;
}

int CurlExchanges::onClose(void* self, curl_socket_t fd) {
    auto* me = static_cast<CurlExchanges*>(self);
    auto at = me->sockets_.find(fd);
    if (at == me->sockets_.end()) return ::close(fd);
    at->second->closed = true;
    error_code ec;
    at->second->socket.close(ec);
    me->sockets_.erase(at);
    return 0;
}

void CurlExchanges::watch(curl_socket_t fd, int what) {
    auto at = sockets_.find(fd);
    if (at == sockets_.end()) return;
    auto s = at->second;
    s->wanted = what == CURL_POLL_REMOVE ? 0 : what;
    if ((s->wanted & CURL_POLL_IN) && !s->reading) waitFor(fd, s, true);
    if ((s->wanted & CURL_POLL_OUT) && !s->writing) waitFor(fd, s, false);
}

void CurlExchanges::waitFor(curl_socket_t fd, const std::shared_ptr<CurlSocket>& s, bool read) {
    (read ? s->reading : s->writing) = true;
    std::weak_ptr<CurlExchanges> weak = weak_from_this();
    s->socket.async_wait(read ? tcp::socket::wait_read : tcp::socket::wait_write,
                         [weak, s, fd, read](error_code ec) {
                             (read ? s->reading : s->writing) = false;
                             auto self = weak.lock();
                             if (!self || s->closed || ec == asio::error::operation_aborted) return;
                             int flag = read ? CURL_POLL_IN : CURL_POLL_OUT;
                             if (!(s->wanted & flag)) return;
                             self->act(fd, ec ? CURL_CSELECT_ERR : read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                             if (s->closed || !(s->wanted & flag) || (read ? s->reading : s->writing)) return;
                             // Edges only: what is still there to read raises none.
                             pollfd p{fd, short(read ? POLLIN : POLLOUT), 0};
                             if (read && ::poll(&p, 1, 0) > 0) {
                                 s->reading = true;
                                 asio::post(self->strand_, [weak, s, fd] {
                                     s->reading = false;
                                     auto again = weak.lock();
                                     if (!again || s->closed || !(s->wanted & CURL_POLL_IN)) return;
                                     again->act(fd, CURL_CSELECT_IN);
                                     if (!s->closed && (s->wanted & CURL_POLL_IN) && !s->reading)
                                         again->waitFor(fd, s, true);
                                 });
                                 return;
                             }
                             self->waitFor(fd, s, read);
                         });
}

void CurlExchanges::arm(long ms) {
    if (ms < 0) return timer_.clear();
    if (ms > 0) return timer_.set(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
    // Due now. A later firing of the limit before it only has libcurl look at its timers again.
    asio::post(strand_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->act(CURL_SOCKET_TIMEOUT, 0);
    });
}

void CurlExchanges::act(curl_socket_t fd, int events) {
    auto keep = shared_from_this();  // a receiver may drop the last reference
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    finishDone();
}

void CurlExchanges::finishDone() {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        auto at = running_.find(m->easy_handle);
        if (at == running_.end()) continue;
        auto exchange = at->second;
        CURLcode code = m->data.result;
        Result<void> result;
        auto fail_ = [&](const std::string& why) { return fail("Get \"" + exchange->url_ + "\": " + why); };
        if (code == CURLE_WRITE_ERROR && exchange->stoppedByReceiver_) code = CURLE_OK;
        if (!exchange->fault_.empty()) {
            result = fail_(exchange->fault_);
        } else if (code != CURLE_OK && !exchange->refused_.empty()) {
            result = fail_(exchange->refused_);
        } else if (code == CURLE_OK && exchange->decoder_ && !exchange->decoder_->complete()) {
            result = fail_("the compressed body ends early");
        } else if (code != CURLE_OK) {
            std::string why = exchange->error_[0] ? std::string(exchange->error_) : curl_easy_strerror(code);
            if (code == CURLE_OPERATION_TIMEDOUT) why = "timed out (" + why + ")";
            result = fail_(why);
        }
        remove(*exchange, true, result);
    }
}

void CurlExchanges::remove(CurlExchange& exchange, bool tell, const Result<void>& result) {
    auto at = running_.find(exchange.easy_);
    if (at == running_.end()) return;
    auto keep = at->second;
    running_.erase(at);
    curl_multi_remove_handle(multi_, exchange.easy_);  // the connection stays in the cache
    // Every option is set again by the next get(). A paused handle still holds the bytes it
    // refused, which it would hand to the next exchange: it goes with its exchange.
    if (!exchange.paused_ && idle_.size() < maxIdleHandles) idle_.push_back(std::exchange(exchange.easy_, nullptr));
    auto receiver = std::move(exchange.receiver_);
    if (tell && receiver) receiver->onEnd(result);
}

size_t CurlExchanges::onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<CurlExchange*>(user);
    std::string_view line(data, size * count);
    if (t->headDone_) return line.size();  // trailers
    if (line.substr(0, 5) == "HTTP/") {
        t->head_ = {};
        std::size_t sp = line.find(' ');
        t->head_.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        return line.size();
    }
    if (trimmed(line).empty()) {
        if (t->head_.status < 200) return line.size();
        t->headDone_ = true;
        t->head_.decoded = decodableCoding(t->head_.fields);
        if (!t->receiver_->onHead(t->head_)) {
            // A small body (a redirect's) is read and dropped, so the connection stays usable;
            // a big or unknown one is not worth waiting for.
            if (declaresSmallBody(t->head_.fields)) {
                t->discarding_ = true;
                return line.size();
            }
            t->stoppedByReceiver_ = true;
            return 0;
        }
        if (t->head_.decoded) t->decoder_.emplace();
        return line.size();
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->head_.fields.empty()) {
        t->head_.fields.back().value += " " + trimmed(line);
        return line.size();
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    t->head_.fields.push_back({trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))});
    return line.size();
}

size_t CurlExchanges::onBodyBytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<CurlExchange*>(user);
    std::size_t n = size * count;
    if (t->discarding_) return n;
    if (!t->decoder_) {
        if (t->receiver_->onBody(std::string_view(data, n))) return n;
        t->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Bytes refused before come again from where they began, perhaps elsewhere in memory:
    // the decoder goes on past what it had used of them.
    BodyDecoder& decoder = *t->decoder_;
    std::size_t used = t->redelivered_ ? std::min(n, t->delivered_ - decoder.unused()) : 0;
    decoder.give(std::string_view(data + used, n - used));
    t->delivered_ = n;
    t->redelivered_ = false;
    for (;;) {
        if (t->piece_.empty()) {
            auto decoded = decoder.next();
            if (!decoded) {
                t->fault_ = "the compressed body is damaged";
                return 0;
            }
            t->piece_ = *decoded;
            if (t->piece_.empty()) return n;
        }
        if (!t->receiver_->onBody(t->piece_)) {
            t->paused_ = true;
            t->redelivered_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t->piece_ = {};
    }
}

void CurlExchange::resume() {
    if (!easy_) return;  // ended
    if (auto owner = owner_.lock()) {
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
        owner->act(CURL_SOCKET_TIMEOUT, 0);
    }
}

void CurlExchange::cancel() {
    if (auto owner = owner_.lock()) owner->remove(*this, false, {});
}

}  // namespace

std::shared_ptr<HttpExchanges> makeHttpExchanges(boost::asio::io_context& loop, int keptConnections) {
    return std::make_shared<CurlExchanges>(loop, keptConnections);
}

}  // namespace borvant::platform
