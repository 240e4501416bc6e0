#pragma once
// Real HTTP over loopback for the bridge's tests: a client that sends exactly what a test
// asks (any Host, Origin or method) and reads what comes back, and a small origin server
// of the tests' own whose every answer a test scripts byte by byte.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borvant::bridge::testing {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientRequest {
    std::string method = "GET";
    std::string target = "/status";
    Headers headers;                  // sent as given, after Host
    std::optional<std::string> host;  // default "127.0.0.1:<port>"; "" sends none
    std::string body;
    unsigned version = 11;
};

struct ClientResponse {
    int status = 0;      // 0: no answer at all
    Headers headers;
    std::string body;
    bool complete = false;  // the whole answer arrived, its end marked as its framing says
    std::string header(std::string_view name) const;  // the first value, or ""
    int count(std::string_view name) const;
};

ClientResponse fetch(int port, const ClientRequest& request, std::chrono::milliseconds limit = 10s);

// A plain socket to the bridge, for callers that misbehave on purpose.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    bool send(std::string_view bytes);  // false once the server has closed or reset
    // Reads until the server closes or `limit` passes; `closed` says which.
    std::string readUntilClosed(std::chrono::milliseconds limit, bool& closed);
    // Reads until what came holds `text`, the server closes or `limit` passes.
    std::string readUntil(std::string_view text, std::chrono::milliseconds limit, bool& closed);

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct OriginRequest {
    std::string method;
    std::string target;   // as sent: a path, or a whole address when asked as a proxy
    unsigned version = 11;
    Headers headers;
    std::string header(std::string_view name) const;
    int count(std::string_view name) const;
    std::string path() const;  // the target's path, without query, host or scheme
};

// What a handler writes its answer to; the connection closes when the handler returns.
class OriginConnection {
public:
    virtual ~OriginConnection() = default;
    virtual bool write(std::string_view bytes) = 0;  // false once the bridge has gone
};

class OriginServer {
public:
    using Handler = std::function<void(const OriginRequest&, OriginConnection&, OriginServer&)>;
    // With `keepAlive` a connection serves request after request until the bridge closes it;
    // without, it closes after the first answer.
    explicit OriginServer(Handler handler, bool keepAlive = false);
    ~OriginServer();

    int port() const;
    std::string base() const;  // "http://localhost:<port>"
    std::vector<OriginRequest> requests() const;
    std::size_t connectionsAccepted() const;
    // Blocks a handler until the test opens the gate, the origin stops, or `limit` passes.
    bool waitForGate(std::chrono::milliseconds limit);
    void openGate();
    // Waits until `n` requests have arrived.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds limit);
    // Waits until the bridge has closed `n` connections after their answers (without keepAlive).
    bool waitForClosedConnections(std::size_t n, std::chrono::milliseconds limit);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// An HTTP/1.1 answer with Content-Length and Connection: close.
std::string answer(int status, const Headers& headers, std::string_view body);
// The same body gzip-compressed.
std::string gzipped(std::string_view text);
// windowBits as zlib's deflateInit2 takes them: MAX_WBITS a zlib stream, -MAX_WBITS raw deflate.
std::string compressed(std::string_view text, int windowBits);

}  // namespace borvant::bridge::testing
