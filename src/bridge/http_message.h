#pragma once
// A request to the bridge and its answer as the route handlers see them, independent of the
// HTTP library that parses and writes them.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_text.h"

namespace borvant::bridge {

struct Field {
    std::string name;
    std::string value;
};
using Fields = std::vector<Field>;

inline bool sameFieldName(std::string_view a, std::string_view b) { return platform::sameName(a, b); }

struct Request {
    std::string method;      // as sent: "GET", "OPTIONS"...
    std::string target;      // as sent: "/api/?site=..."
    unsigned version = 11;   // 10 or 11
    std::string host;        // the first value of each of these headers, or empty
    std::string origin;
    std::string referer;
    std::string contentType;
    std::string body;
    std::chrono::steady_clock::time_point receivedAt;   // the request was read completely
    int bridgePort = 0;      // the port the request came in on
};

struct Reply {
    int status = 200;
    Fields fields;
    std::string body;
};

// Writes an answer whose body is not known in advance (the relay), from any thread. No call
// waits; false means the caller left or ran out of time, and nothing more reaches it. An answer
// begun and not ended is cut off by closing the connection.
class ReplyWriter {
public:
    virtual ~ReplyWriter() = default;
    // A Content-Length among the fields fixes the body's size; without one the body is sent
    // in chunks (to an HTTP/1.0 caller: until the connection closes).
    virtual bool begin(int status, const Fields& fields) = 0;
    virtual bool write(std::string_view bytes) = 0;
    virtual bool end() = 0;
    // A whole answer instead of begin, write and end.
    virtual bool send(const Reply& reply) = 0;
    // true: the caller is behind; hold on until `room` runs (once, on the connection's thread,
    // when it has caught up or left). false: write on.
    virtual bool waitForRoom(std::function<void()> room) = 0;
    // The caller is gone: work done for it can stop.
    virtual bool cancelled() const = 0;
    // The last call, whatever happened: the connection goes on to its next request.
    virtual void finish() = 0;
};

}  // namespace borvant::bridge
