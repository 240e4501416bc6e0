#include "shell/test_host/test_host.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/process/worker_pool.h"
#include "shell/page_resource.h"
#include "shell/test_host/headless_window.h"

namespace borvant::shell::testhost {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The browser posts messages and polls for the answers: the transport of window.host here.
const char* const pollingTransport = R"JS({
  send(text) {
    fetch("/message", { method: "POST", body: text, headers: { "Content-Type": "text/plain" } }).catch(() => {});
  },
  listen(receive) {
    (async () => {
      for (;;) {
        try {
          const response = await fetch("/poll", { method: "POST", headers: { "X-Borvant-Secret": secret } });
          if (!response.ok) throw new Error(String(response.status));
          for (const message of await response.json()) receive(message);
        } catch (e) {
          await new Promise((resolve) => setTimeout(resolve, 200));
        }
      }
    })();
  },
})JS";

// Messages for the page wait here until it polls.
class Outbox {
public:
    void push(std::string message) {
        std::lock_guard lock(mu_);
        messages_.push_back(std::move(message));
        cv_.notify_all();
    }
    std::string takeAll(std::chrono::seconds wait) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, wait, [&] { return !messages_.empty(); });
        std::string body = "[";
        for (std::size_t i = 0; i < messages_.size(); ++i) body += (i ? "," : "") + messages_[i];
        messages_.clear();
        return body + "]";
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> messages_;
};

class Host {
public:
    Host(const Options& options, const std::string& origin, bool trayHost)
        : options_(options),
          window_(options, {origin, pollingTransport}, trayHost,
                  [this](const std::string& message) { outbox_.push(message); }) {}

    const std::string& secret() { return window_.page().secret(); }
    HeadlessWindow& window() { return window_; }

    Response handle(const Request& request) {
        const std::string target(request.target());
        const bool trusted = request["X-Borvant-Secret"] == secret();
        if (request.method() == http::verb::get && isPagePath(target))
            return reply(request, http::status::ok, std::string(options_.page), pageContentType);
        if (request.method() == http::verb::post && target == "/message") {
            window_.page().receive(request.body(), MessageSource{std::string(request[http::field::origin])});
            return reply(request, http::status::no_content, "", "text/plain");
        }
        if (!trusted) return reply(request, http::status::forbidden, "forbidden", "text/plain");
        if (request.method() == http::verb::get && target == "/host.js")
            return reply(request, http::status::ok, window_.page().hostScript(), "application/javascript");
        if (request.method() == http::verb::post && target == "/poll")
            return reply(request, http::status::ok, outbox_.takeAll(std::chrono::seconds(20)), "application/json");
        if (request.method() == http::verb::post && target == "/control") return control(request);
        return reply(request, http::status::not_found, "not found", "text/plain");
    }

    Response control(const Request& request) {
        auto body = nlohmann::json::parse(request.body(), nullptr, false);
        std::string action = body.is_object() ? body.value("action", "") : "";
        if (action == "close") {
            window_.userClose();
        } else if (action == "minimise") {
            window_.userMinimise();
            window_.minimised();
        } else if (action == "secondLaunch") {
            window_.secondLaunch(SecondLaunch{});
        } else if (action == "maximise") {
            window_.userMaximise(body.value("value", true));
        } else if (action == "resize") {
            window_.userResize(body.value("width", 0), body.value("height", 0));
        } else if (action == "move") {
            window_.userMove(body.value("x", 0), body.value("y", 0));
        } else if (action == "workArea") {
            window_.setWorkArea(Rect{body.value("x", 0), body.value("y", 0), body.value("width", 0), body.value("height", 0)});
        } else if (action == "nextFolder") {
            if (body.contains("error")) window_.setNextFolder(fail(body.value("error", "")));
            else window_.setNextFolder(body.value("path", ""));
        } else if (action != "state") {
            return reply(request, http::status::bad_request, "unknown action", "text/plain");
        }
        return reply(request, http::status::ok, toJson(window_.state()).dump(), "application/json");
    }

private:
    static Response reply(const Request& request, http::status status, std::string body, const char* type) {
        Response response{status, request.version()};
        response.set(http::field::content_type, type);
        response.set(http::field::cache_control, "no-store");
        response.keep_alive(request.keep_alive());
        response.body() = std::move(body);
        response.prepare_payload();
        return response;
    }

    const Options& options_;
    Outbox outbox_;  // before the window, which hands it the page's messages
    HeadlessWindow window_;
};

// One thread per connection, from a pool of its own: a waiting poll must not hold up the
// page's calls. The browser keeps a few connections per page; the ceiling is far above them.
constexpr std::size_t connectionThreads = 64;

void serveConnection(Host& host, tcp::socket socket) {
    beast::flat_buffer buffer;
    for (;;) {
        Request request;
        beast::error_code error;
        http::read(socket, buffer, request, error);
        if (error) break;
        Response response = host.handle(request);
        http::write(socket, response, error);
        if (error || !request.keep_alive()) break;
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

Result<void> run(const Options& options, int port, bool trayHost,
                 const std::function<void(const std::string& url, const std::string& secret)>& announce) {
    asio::io_context io;
    tcp::acceptor acceptor(io);
    beast::error_code error;
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return fail("test host cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error.message());

    const int actualPort = acceptor.local_endpoint().port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(actualPort);
    // Both live until the process ends, like the real window.
    auto* host = new Host(options, origin, trayHost);
    auto* connections = new platform::WorkerPool(connectionThreads);
    announce(origin + "/", host->secret());
    host->window().started();

    for (;;) {
        auto socket = std::make_shared<tcp::socket>(io);
        acceptor.accept(*socket, error);
        if (error) continue;
        connections->post([host, socket] { serveConnection(*host, std::move(*socket)); });
    }
}

}  // namespace borvant::shell::testhost
