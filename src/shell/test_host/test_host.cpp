#include "shell/test_host/test_host.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/page_channel.h"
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

// One thread plays the UI thread: results and hooks run there in order.
class UiThread {
public:
    UiThread() : thread_([this] { loop(); }) { thread_.detach(); }
    void post(std::function<void()> f) {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(f));
        cv_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return !queue_.empty(); });
                f = std::move(queue_.front());
                queue_.pop_front();
            }
            f();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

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
    Host(const Options& options, int port, bool trayHost)
        : options_(options), window_(options, trayHost), port_(port), methods_(options.methods ? *options.methods : empty_) {}

    void start(const std::string& origin) {
        PagePrimitives primitives;
        primitives.pageOrigin = origin;
        primitives.transport = pollingTransport;
        primitives.runOnUiThread = [this](std::function<void()> f) { ui_.post(std::move(f)); };
        primitives.deliver = [this](const std::string& message) { outbox_.push(message); };
        channel_ = std::make_unique<PageChannel>(methods_, window_, primitives);
        window_.connect(*channel_);
    }

    const std::string& secret() const { return channel_->secret(); }
    HeadlessWindow& window() { return window_; }

    Response handle(const Request& request) {
        const std::string target(request.target());
        const bool trusted = request["X-Borvant-Secret"] == secret();
        if (request.method() == http::verb::get && (target == "/" || target == "/index.html"))
            return reply(request, http::status::ok, std::string(options_.page), "text/html; charset=utf-8");
        if (request.method() == http::verb::post && target == "/message") {
            channel_->receive(request.body(), MessageSource{std::string(request[http::field::origin])});
            return reply(request, http::status::no_content, "", "text/plain");
        }
        if (!trusted) return reply(request, http::status::forbidden, "forbidden", "text/plain");
        if (request.method() == http::verb::get && target == "/host.js")
            return reply(request, http::status::ok, channel_->hostScript(), "application/javascript");
        if (request.method() == http::verb::post && target == "/poll")
            return reply(request, http::status::ok, outbox_.takeAll(std::chrono::seconds(20)), "application/json");
        if (request.method() == http::verb::post && target == "/control") return control(request);
        return reply(request, http::status::not_found, "not found", "text/plain");
    }

    Response control(const Request& request) {
        auto body = nlohmann::json::parse(request.body(), nullptr, false);
        std::string action = body.is_object() ? body.value("action", "") : "";
        if (action == "close") {
            ui_.post([this] {
                if (options_.onBeforeClose) options_.onBeforeClose(window_);
            });
        } else if (action == "minimise") {
            window_.userMinimise();
            if (options_.onMinimise) std::thread([this] { options_.onMinimise(window_); }).detach();
        } else if (action == "secondLaunch") {
            if (options_.onSecondInstance)
                std::thread([this] { options_.onSecondInstance(SecondLaunch{}); }).detach();
        } else if (action == "maximise") {
            window_.userMaximise(body.value("value", true));
        } else if (action == "resize") {
            window_.userResize(body.value("width", 0), body.value("height", 0));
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
    HeadlessWindow window_;
    int port_;
    MethodTable empty_;
    const MethodTable& methods_;
    UiThread ui_;
    Outbox outbox_;
    std::unique_ptr<PageChannel> channel_;
};

// One thread per connection: a waiting poll must not hold up the page's calls.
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
    static Host* host = nullptr;  // lives until the process ends, like the real window
    host = new Host(options, actualPort, trayHost);
    host->start(origin);
    announce(origin + "/", host->secret());
    if (options.onStartup) std::thread([&options] { options.onStartup(host->window()); }).detach();

    for (;;) {
        tcp::socket socket(io);
        acceptor.accept(socket, error);
        if (error) continue;
        std::thread([socket = std::move(socket)]() mutable { serveConnection(*host, std::move(socket)); }).detach();
    }
}

}  // namespace borvant::shell::testhost
