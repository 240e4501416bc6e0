#pragma once
// Everything the bridge is configured with, in one place: its address, its time limits, the
// pages that may use the relay, the sites it may fetch and the user agents it sends.
// The compiled-in values are in settings.cpp; tests pass their own copy.
#include <chrono>
#include <string>
#include <vector>

#include "product/product.h"

namespace borvant::bridge {

using std::chrono::milliseconds;

struct Limits {
    milliseconds readRequest{15000};   // a whole request, from its first byte (or the accept)
    milliseconds writeAnswer{15000};   // a whole answer, from the end of its request
    milliseconds idle{15000};          // a kept-alive connection waiting for its next request
    milliseconds shutdown{5000};       // StopBridge waits this long for running requests
    milliseconds exchange{10000};      // one relayed fetch, every redirect and the body included
    milliseconds probe{500};           // CheckBridgeStatus, the whole exchange
    milliseconds startPause{200};      // StartBridge waits this long before it answers
    // A new connection that has sent nothing is not closed for a newer one before this: its
    // client may be about to send (one that opened many at once sends after the last).
    milliseconds freshConnection{2000};
};

// Load a page can cause is bounded by these counts.
struct Capacity {
    // io threads, each with a loop of its own that serves its share of the connections and
    // their relays. None of them blocks; one is far more than a page's polls need, and each
    // more costs a little more CPU per answer (the benchmark shows both).
    int serverThreads = 1;
    // Open connections; a new one beyond closes the one that has waited longest for a request,
    // or, when none may close, is answered 503 at once.
    int connections = 512;
    int relays = 16;                 // relayed fetches at once; the others wait, within their budget
    int links = 32;                  // stock links running at once; the others wait their turn
    std::size_t requestBody = 65536; // a form body holds an address and a query, nothing big
};

// A host whose name ends with `ending` (byte for byte, no dot boundary) gets `userAgent`.
struct UserAgentRule {
    std::string ending;
    std::string userAgent;
};

struct Settings {
    int port = product::bridgePort;           // on 127.0.0.1; 0 lets the system choose (tests)
    Limits limits;
    Capacity capacity;
    std::vector<std::string> allowedOrigins;  // pages that may use /api/
    std::vector<std::string> allowedDomains;  // hosts /api/ may fetch, with their sub-domains
    std::vector<UserAgentRule> userAgentRules;  // tried in order
    std::string defaultUserAgent;             // every other host
    std::string version;                      // the tool's version in the /status answer
    // Origins on this machine or its network are refused, whatever their name; only the
    // tests, whose origins run on loopback, allow them.
    bool localOrigins = false;
};

// The values the program ships with.
const Settings& shippedSettings();

}  // namespace borvant::bridge
