/*
 * Performs a blocking GET through WinHTTP and streams the answer into a sink. get() checks the
 * scheme and the time left, takes or opens the scheme's session, connects, and leaves the rest to
 * exchange(), which sends the request, reports the head and passes on the body piece by piece,
 * unpacked by Inflater where the head allows it. A Watchdog with its own thread owns the request
 * handle, so exchange() asks it for the handle again between steps. The sessions outlive single
 * requests, which lets later ones reuse connections.
 */
#include "platform/http_client.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/environment.h"
#include "platform/http_text.h"
#include "platform/utf16_win.h"

#include <winhttp.h>
#include <zlib.h>

namespace borvant::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string lastErrorText(const char* what) {
    DWORD code = GetLastError();
    if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) return std::string(what) + ": timed out";
    return std::string(what) + " failed with error " + std::to_string(code);
}

// The first of the environment variables that is set and not empty.
std::string firstSet(std::initializer_list<const char*> names) {
    // A variable that is set but empty is passed over, so an empty HTTPS_PROXY still lets
    // https_proxy count. An empty result means no proxy to openSession.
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
        return WinHttpOpen(L"Borvant", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    std::string bypass = firstSet({"NO_PROXY", "no_proxy"});
    // WinHTTP separates bypass hosts by semicolons: "localhost,intranet" becomes
    // "localhost;intranet".
    std::replace(bypass.begin(), bypass.end(), ',', ';');
    std::wstring wideProxy = widen(proxyServer(proxy)), wideBypass = widen(bypass);
    return WinHttpOpen(L"Borvant", WINHTTP_ACCESS_TYPE_NAMED_PROXY, wideProxy.c_str(),
                       bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : wideBypass.c_str(), 0);
}

// WinHTTP's own time-outs are per step: each is set to what is left of the budget, which
// ends a stalled answer in time. Should the steps together still overrun it, or the receiver
// leave, this closes the request handle a little later, which ends any blocked call.
class Watchdog {
public:
    Watchdog(HINTERNET request, Clock::time_point deadline, const HttpResponseSink& sink)
        : request_(request), thread_([this, deadline, &sink] { watch(deadline + grace, sink); }) {}

    // The handle is closed and nulled under the lock, so that it is closed once, here or in
    // watch(). The lock is released before join(), since watch() needs it to wake and see
    // finished_; joining while holding it would hang.
    ~Watchdog() {
        {
            std::lock_guard lock(mu_);
            finished_ = true;
            if (request_) WinHttpCloseHandle(request_);
            request_ = nullptr;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The handle while it is open; null once the watchdog closed it.
    HINTERNET request() {
        std::lock_guard lock(mu_);
        return request_;
    }
    std::string reason() {
        std::lock_guard lock(mu_);
        return reason_;
    }

private:
    static constexpr std::chrono::milliseconds grace{1000};

    // Waits at most 100 ms at a time, so that a caller who leaves is noticed soon; with 30 ms to
    // the deadline, which already includes the grace, it waits 30 ms. cancelled() runs on this
    // thread with mu_ held, so it must tolerate being called beside the sink's other methods.
    void watch(Clock::time_point deadline, const HttpResponseSink& sink) {
        std::unique_lock lock(mu_);
        while (!finished_) {
            auto next = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
            wake_.wait_until(lock, next, [this] { return finished_; });
            if (finished_) return;
            bool late = Clock::now() >= deadline;
            if (late || sink.cancelled()) {
                reason_ = late ? "timed out" : "the caller left";
                // Closing the handle makes a WinHTTP call blocked on the other thread return with
                // an error. The lock is held until request_ is null, so stopped() then reports
                // reason_ in place of that error.
                WinHttpCloseHandle(request_);
                request_ = nullptr;
                return;
            }
        }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    HINTERNET request_;
    bool finished_ = false;
    std::string reason_;
    // Declared last, so that the mutex, the condition variable and the flags are initialised
    // before the thread uses them.
    std::thread thread_;
};

// Decodes a gzip or deflate body as it arrives. WinHTTP's own decompression is not used:
// it is missing on some systems, and its effect on the headers is not ours to check.
class Inflater {
public:
    Inflater() { inflateInit2(&zs_, 32 + MAX_WBITS); }  // gzip or zlib, by their header
    ~Inflater() { inflateEnd(&zs_); }

    // false: the body is not what its coding says.
    bool feed(std::string_view in, HttpResponseSink& sink, bool& receiverFailed) {
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs_.avail_in = uInt(in.size());
        while (zs_.avail_in > 0 && !ended_) {
            char out[65536];
            zs_.next_out = reinterpret_cast<Bytef*>(out);
            zs_.avail_out = sizeof out;
            int rc = inflate(&zs_, Z_NO_FLUSH);
            // The raw format is tried once, and only while nothing has been delivered: starting
            // over after that would send the sink the same bytes twice.
            if (rc == Z_DATA_ERROR && !producedAny_ && !raw_) {
                // Some servers send "deflate" without its zlib wrapper.
                raw_ = true;
                inflateEnd(&zs_);
                zs_ = {};
                inflateInit2(&zs_, -MAX_WBITS);
                zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
                zs_.avail_in = uInt(in.size());
                continue;
            }
            // Z_BUF_ERROR is not fatal: zlib only says that it could make no progress. If it also
            // produced nothing, the loop stops and the next feed() carries on with more input.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
            std::size_t n = sizeof out - zs_.avail_out;
            if (n > 0) {
                producedAny_ = true;
                if (!sink.onBody(std::string_view(out, n))) {
                    receiverFailed = true;
                    return false;
                }
            }
            if (rc == Z_STREAM_END) ended_ = true;
            if (rc == Z_BUF_ERROR && n == 0) break;
        }
        return true;
    }
    bool complete() const { return ended_; }

private:
    z_stream zs_{};
    bool raw_ = false;
    bool producedAny_ = false;
    bool ended_ = false;
};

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

// "gzip" or "deflate" as the one content coding: decoded here. Anything else is relayed as sent.
bool decodable(const HttpFields& fields) {
    // Two Content-Encoding fields, or one such as "gzip, br", give false, because Inflater undoes
    // a single layer.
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

class WinHttpClient final : public HttpClient {
public:
    ~WinHttpClient() override {
        for (HINTERNET session : {http_, https_})
            if (session) WinHttpCloseHandle(session);
    }

    Result<void> get(const HttpGetRequest& request, HttpResponseSink& sink) override {
        std::string url = addressOf(request);
        auto failed = [&](const std::string& why) { return fail("Get \"" + url + "\": " + why); };
        if (request.scheme != "http" && request.scheme != "https")
            return failed("unsupported protocol scheme \"" + request.scheme + "\"");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - Clock::now());
        if (left.count() <= 0) return failed("timed out before the request was sent");

        // A reference, so that a session opened here is stored in the client for later requests.
        // The proxy variables are thus read on a scheme's first request; a failed open leaves null
        // and is tried again next time.
        HINTERNET& session = request.scheme == "https" ? https_ : http_;
        if (!session) session = openSession(request.scheme);
        if (!session) return failed(lastErrorText("WinHttpOpen"));
        INTERNET_PORT port = INTERNET_PORT(request.port ? request.port
                                                         : request.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT
                                                                                     : INTERNET_DEFAULT_HTTP_PORT);
        HINTERNET connection = WinHttpConnect(session, widen(request.host).c_str(), port, 0);
        if (!connection) return failed(lastErrorText("WinHttpConnect"));
        Result<void> result = exchange(connection, request, sink, left, failed);
        WinHttpCloseHandle(connection);
        return result;
    }

private:
    template <class Failed>
    Result<void> exchange(HINTERNET connection, const HttpGetRequest& request, HttpResponseSink& sink,
                          std::chrono::milliseconds left, Failed failed) {
        HINTERNET opened = WinHttpOpenRequest(connection, L"GET", widen(request.target).c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              request.scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
        if (!opened) return failed(lastErrorText("WinHttpOpenRequest"));

        // Redirects are the caller's to check and follow; cookies are neither sent nor kept.
        DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(opened, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
        int ms = int(left.count());
        // Lookup, connect, send and receive may each use all the time left. With 5000 ms left,
        // their sum is bounded by the watchdog, at about 6000 ms.
        WinHttpSetTimeouts(opened, ms, ms, ms, ms);
        // Waiting for the head has a time-out of its own (90 s unless set).
        DWORD headTimeout = DWORD(ms);
        WinHttpSetOption(opened, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headTimeout, sizeof headTimeout);

        std::string headers;
        for (const HttpField& f : request.headers) headers += f.name + ": " + f.value + "\r\n";
        headers += "Accept-Encoding: gzip, deflate\r\n";
        std::wstring wideHeaders = widen(headers);
        WinHttpAddRequestHeaders(opened, wideHeaders.c_str(), DWORD(-1L),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);

        // From here on the watchdog owns the handle and closes it on every way out. A return added
        // between WinHttpOpenRequest and this line would have to close it itself.
        Watchdog watchdog(opened, request.deadline, sink);
        // A null handle means that the watchdog ended the call, so its reason is the true cause;
        // otherwise the system's error is.
        auto stopped = [&](const char* what) { return failed(watchdog.request() ? lastErrorText(what) : watchdog.reason()); };

        HINTERNET h = watchdog.request();
        if (!h || !WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return stopped("WinHttpSendRequest");
        h = watchdog.request();
        if (!h || !WinHttpReceiveResponse(h, nullptr)) return stopped("WinHttpReceiveResponse");

        HttpResponseHead head;
        DWORD status = 0, size = sizeof status;
        h = watchdog.request();
        if (!h || !WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                       WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return stopped("WinHttpQueryHeaders");
        head.status = int(status);
        head.fields = parseRawHeaders(rawHeaders(h));
        head.decoded = decodable(head.fields);
        if (!sink.onHead(head)) {
            if (declaresSmallBody(head.fields)) dropBody(h);
            return {};
        }

        std::optional<Inflater> inflater;
        if (head.decoded) inflater.emplace();
        std::string buffer;
        for (;;) {
            // What has arrived is handed on at once; a read never waits for a full buffer.
            h = watchdog.request();
            if (!h) return stopped("WinHttpQueryDataAvailable");
            // Worked out anew in each round: with 10000 ms at the start and 7500 spent, this wait
            // may last 2500 ms. A fixed value would grant a slow server the full time again for
            // each piece.
            int leftMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - Clock::now()).count());
            if (leftMs <= 0) return failed("timed out");
            DWORD receiveTimeout = DWORD(leftMs);
            WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receiveTimeout, sizeof receiveTimeout);
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(h, &available)) return stopped("WinHttpQueryDataAvailable");
            if (available == 0) break;
            // At most 1 MiB is read per round; with 3 MiB waiting, the next query reports what
            // remains.
            buffer.resize(std::min<DWORD>(available, 1u << 20));
            DWORD read = 0;
            h = watchdog.request();
            if (!h || !WinHttpReadData(h, buffer.data(), DWORD(buffer.size()), &read)) return stopped("WinHttpReadData");
            if (read == 0) break;
            std::string_view bytes(buffer.data(), read);
            bool receiverFailed = false;
            if (inflater) {
                if (!inflater->feed(bytes, sink, receiverFailed))
                    return failed(receiverFailed ? "the caller stopped receiving" : "the compressed body is damaged");
            } else if (!sink.onBody(bytes)) {
                return failed("the caller stopped receiving");
            }
        }
        // WinHTTP can see an orderly end although the compressed stream inside is unfinished;
        // without this check a truncated body would pass as whole.
        if (inflater && !inflater->complete()) return failed("the compressed body ends early");
        return {};
    }

    // Read to its end so that the connection goes back to the session for the next request.
    static void dropBody(HINTERNET h) {
        char buffer[4096];
        DWORD read = 0;
        while (WinHttpReadData(h, buffer, sizeof buffer, &read) && read > 0) {
        }
    }

    static std::string rawHeaders(HINTERNET h) {
        // The first call is expected to fail: without a buffer it only stores the needed size in
        // bytes, terminator included. After the second, size leaves the terminator out, so the
        // resize cuts off the surplus null character.
        DWORD size = 0;
        WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                            &size, WINHTTP_NO_HEADER_INDEX);
        if (size == 0) return {};
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return {};
        text.resize(size / sizeof(wchar_t));
        return narrow(text);
    }

    static std::string addressOf(const HttpGetRequest& r) {
        std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
        std::string port = r.port ? ":" + std::to_string(r.port) : "";
        return r.scheme + "://" + host + port + r.target;
    }

    HINTERNET http_ = nullptr;   // one session per scheme: each has its own proxy
    HINTERNET https_ = nullptr;
};

}  // namespace

// No session is opened yet; the first get() for a scheme does that.
std::unique_ptr<HttpClient> makeHttpClient() { return std::make_unique<WinHttpClient>(); }

}  // namespace borvant::platform
