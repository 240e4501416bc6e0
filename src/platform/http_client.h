#pragma once
// An outgoing GET of the bridge's relay as both systems describe it, and on Windows the
// blocking client that runs it: one GET at a time, redirects not followed (the caller checks
// every hop's host and asks again), proxy settings from the environment, no cookies, a
// compressed answer it asked for decompressed, and the body handed on while it arrives.
// The relay itself uses the exchanges of http_exchange.h, which run this client on Windows.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_text.h"
#include "platform/result.h"

namespace borvant::platform {

struct HttpField {
    std::string name;
    std::string value;
};
using HttpFields = std::vector<HttpField>;

struct HttpGetRequest {
    std::string scheme;    // "http" or "https"; any other fails the exchange
    std::string host;      // connected to as given; an IPv6 literal without brackets
    int port = 0;          // 0: the scheme's default
    std::string target;    // path and query as they go on the request line
    HttpFields headers;    // sent as given, Host among them
    std::chrono::steady_clock::time_point deadline;  // for the whole exchange, body included
};

struct HttpResponseHead {
    int status = 0;
    HttpFields fields;     // as received
    bool decoded = false;  // the body is handed on decompressed: the fields still describe it compressed
};

// A body so small (a redirect's) that reading and dropping it costs less than losing the
// connection it came on.
inline bool declaresSmallBody(const HttpFields& fields) {
    for (const HttpField& f : fields) {
        if (!sameName(f.name, "Content-Length")) continue;
        std::string v = trimmed(f.value);
        return !v.empty() && v.size() <= 5 && v.find_first_not_of("0123456789") == std::string::npos &&
               std::stoi(v) <= 65536;
    }
    return false;
}

class HttpResponseSink {
public:
    virtual ~HttpResponseSink() = default;
    // false: no body is wanted (a redirect, a HEAD request); the exchange ends without error.
    virtual bool onHead(const HttpResponseHead& head) = 0;
    // false: the receiver can take no more; the exchange fails.
    virtual bool onBody(std::string_view bytes) = 0;
    // Asked now and then while waiting: true ends the exchange as failed.
    virtual bool cancelled() const { return false; }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // An English reason, for the log, when the exchange failed.
    virtual Result<void> get(const HttpGetRequest& request, HttpResponseSink& sink) = 0;
};

#ifdef _WIN32
// WinHTTP; a client keeps its sessions, and their connections, from one GET to the next.
std::unique_ptr<HttpClient> makeHttpClient();
#endif

}  // namespace borvant::platform
