#pragma once
// An outgoing GET of the bridge's relay and the head of its answer, as the relay and the
// exchanges of http_exchange.h (libcurl, WinHTTP) both describe them.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_text.h"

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
    // The origin may be on this machine or its network: only the tests' own origins are.
    bool localOriginAllowed = false;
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

}  // namespace borvant::platform
