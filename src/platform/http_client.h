#pragma once
// The outgoing HTTP client of the bridge's relay: one GET at a time, redirects not followed
// (the caller checks every hop's host and asks again), proxy settings from the environment,
// no cookies, a compressed answer it asked for decompressed, and the body handed on while
// it arrives. libcurl on Linux, WinHTTP on Windows.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A client for one relayed request and its redirects (connections are kept between hops).
std::unique_ptr<HttpClient> makeHttpClient();

}  // namespace borvant::platform
