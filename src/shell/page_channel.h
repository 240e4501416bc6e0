#pragma once
// The call protocol between the page and the application, written once for every back-end.
//
// The page side is window.host, defined by the host script (host_script.js) that the
// back-end injects at document start. The script carries a secret made for this run in a
// closure of the top frame; every message without it is dropped here, so that frames of
// other sites (which on some engines can post to the same message handler) cannot call
// anything.
//
// Page → application, one JSON text per message:
//   {"secret": "...", "id": 7, "kind": "call",  "name": "GetTdxPath", "args": []}
//   {"secret": "...", "id": 8, "kind": "shell", "name": "setTheme",   "args": ["dark"]}
// Application → page, one JSON object per message:
//   {"kind": "result", "id": 7, "value": "D:\\Tdx\\T0002"}   or   {"kind": "result", "id": 7, "error": "text"}
//   {"kind": "event", "name": "show-close-dialog", "data": []}
//
// Each call and each shell operation runs as an application task (platform/process/tasks.h); results
// and events are handed to the page on the UI thread.
//
// The window contract (shell.h) makes the channel: it answers the page's window requests
// (PageRequests) with its own operations, and a back-end supplies only primitives
// (PagePrimitives):
//   - inject hostScript() at document start, in the top frame (injecting it into every frame
//     is harmless: the script defines nothing outside the top frame);
//   - pass every message text the page posts to receive(), from any thread, with the
//     sender's origin when the engine reports it;
//   - run a function on the UI thread (runOnUiThread);
//   - hand one message object to the page (deliver), called on the UI thread. Back-ends that
//     evaluate script in the page use evaluationTransport() and deliveryScript().
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/method_table.h"

namespace borvant::shell {

enum class Theme;

struct PagePrimitives {
    // The page's own origin, e.g. "borvant://app" or "http://127.0.0.1:40123". The script
    // defines no host in a page of any other origin, and a message whose reported origin
    // differs is dropped. Empty when the back-end cannot name it.
    std::string pageOrigin;
    // A JavaScript expression giving {send(text), listen(receive)}: send posts one message
    // text to the application, listen registers the function that takes each message of the
    // application (an object or its JSON text). It runs inside the host script's closure and
    // may use the variable `secret`.
    std::string transport;
    // Runs the function on the UI thread; may be called from any thread.
    std::function<void(std::function<void()>)> runOnUiThread;
    // Hands one message (a JSON object's text) to the page; always called on the UI thread.
    std::function<void(const std::string& message)> deliver;
};

// What the page's "shell" messages may ask of the window: the window contract's operations
// of the same names, where every rule of the window applies (the waits, the addresses a
// browser may open).
struct PageRequests {
    std::function<void(Theme)> setTheme;
    std::function<void(bool)> setAlwaysOnTop;
    std::function<Result<void>(const std::string& address)> openInBrowser;
};

// What the back-end knows of a message's sender. An empty origin means "not reported".
struct MessageSource {
    std::string origin;
};

class PageChannel {
public:
    // The methods must outlive the channel.
    PageChannel(const MethodTable& methods, PageRequests window, PagePrimitives primitives);

    // The script to inject at document start, with this run's secret and the transport.
    std::string hostScript() const;

    // One message text from the page, from any thread. Dropped unless it carries the
    // secret (and, when the sender's origin is known, comes from the page's origin).
    void receive(std::string_view text, const MessageSource& source = {});

    // Sends an event to the page, from any thread. An array in data is spread into the
    // handler's arguments; null gives none; anything else is the one argument.
    void emit(const std::string& event, const nlohmann::json& data = nlohmann::json::array());

    // How many messages were dropped so far (for tests and the diagnostic log).
    int droppedCount() const { return dropped_.load(); }

    // For back-ends that evaluate script in the page: a transport whose send is the given
    // JavaScript function expression and whose listen publishes a hidden function that
    // deliveryScript() calls.
    static std::string evaluationTransport(const std::string& sendFunction);
    static std::string deliveryScript(const std::string& message);

    const std::string& secret() const { return secret_; }

private:
    void runCall(std::int64_t id, std::string name, nlohmann::json args);
    void runShellOperation(std::int64_t id, std::string name, nlohmann::json args);
    void deliver(nlohmann::json message);
    void drop(const char* why);

    const MethodTable& methods_;
    PageRequests window_;
    PagePrimitives primitives_;
    std::string secret_;
    std::atomic<int> dropped_{0};
};

// A secret of 32 random bytes as 64 hexadecimal digits.
std::string makeSecret();

}  // namespace borvant::shell
