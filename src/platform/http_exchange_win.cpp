#include "platform/http_exchange.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "platform/worker_pool.h"

namespace borvant::platform {

namespace {

namespace asio = boost::asio;
using Strand = asio::strand<asio::io_context::executor_type>;

// The relayed fetches at once are bounded by the relay itself; this only keeps threads
// from growing past what it allows.
constexpr std::size_t exchangeThreads = 16;

// One exchange: WinHTTP's blocking client runs it on a worker, and each step it reaches is
// handed to the strand, the worker waiting for the receiver's word. A refused body piece
// waits for resume() and goes again.
class ThreadExchange final : public Exchange, public std::enable_shared_from_this<ThreadExchange> {
public:
    ThreadExchange(Strand strand, std::shared_ptr<ExchangeReceiver> receiver)
        : strand_(std::move(strand)), receiver_(std::move(receiver)) {}

    void resume() override {
        std::lock_guard lock(mu_);
        paused_ = false;
        if (pending_) deliverPending();  // the same piece again
    }

    void cancel() override {
        std::lock_guard lock(mu_);
        cancelled_ = true;
        receiver_.reset();
        changed_.notify_all();
    }

    // On the worker.
    Result<void> run(HttpClient& client, const HttpGetRequest& request) {
        struct Sink final : HttpResponseSink {
            ThreadExchange& self;
            explicit Sink(ThreadExchange& s) : self(s) {}
            bool onHead(const HttpResponseHead& head) override { return self.ask(Step{&head, {}}); }
            bool onBody(std::string_view bytes) override { return self.ask(Step{nullptr, bytes}); }
            bool cancelled() const override {
                std::lock_guard lock(self.mu_);
                return self.cancelled_;
            }
        } sink(*this);
        return client.get(request, sink);
    }

    // On the worker: the end, told on the strand unless cancelled.
    void finish(Result<void> result) {
        asio::post(strand_, [self = shared_from_this(), result = std::move(result)] {
            std::shared_ptr<ExchangeReceiver> receiver;
            {
                std::lock_guard lock(self->mu_);
                receiver = std::move(self->receiver_);
            }
            if (receiver) receiver->onEnd(result);
        });
    }

private:
    struct Step {
        const HttpResponseHead* head;  // or a body piece
        std::string_view bytes;
    };

    // On the worker: hands the step to the strand and waits for the receiver's word. false
    // ends the exchange (no body wanted, or cancelled).
    bool ask(Step step) {
        std::unique_lock lock(mu_);
        if (cancelled_) return false;
        pending_ = step;
        answered_ = false;
        deliverPending();
        changed_.wait(lock, [&] { return cancelled_ || (answered_ && !paused_); });
        pending_.reset();
        return !cancelled_ && accepted_;
    }

    // With the lock held: posts the pending step to the receiver.
    void deliverPending() {
        asio::post(strand_, [self = shared_from_this()] { self->deliver(); });
    }

    // On the strand.
    void deliver() {
        std::shared_ptr<ExchangeReceiver> receiver;
        Step step{};
        {
            std::lock_guard lock(mu_);
            if (cancelled_ || !pending_ || answered_ || paused_) return;
            receiver = receiver_;
            step = *pending_;
        }
        if (!receiver) return;
        bool taken = step.head ? receiver->onHead(*step.head) : receiver->onBody(step.bytes);
        std::lock_guard lock(mu_);
        if (!step.head && !taken) {
            paused_ = true;  // resume() delivers the same bytes again
            return;
        }
        accepted_ = taken;
        answered_ = true;
        changed_.notify_all();
    }

    Strand strand_;
    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::shared_ptr<ExchangeReceiver> receiver_;
    std::optional<Step> pending_;
    bool answered_ = false;
    bool accepted_ = false;
    bool paused_ = false;
    bool cancelled_ = false;
};

class ThreadExchanges final : public HttpExchanges {
public:
    explicit ThreadExchanges(asio::io_context& loop) : loop_(loop), strand_(asio::make_strand(loop)) {}

    void post(std::function<void()> step) override { asio::post(strand_, std::move(step)); }

    std::shared_ptr<Exchange> get(const HttpGetRequest& request, std::shared_ptr<ExchangeReceiver> receiver) override {
        auto exchange = std::make_shared<ThreadExchange>(strand_, std::move(receiver));
        // The guard keeps the loop running until the end has been told on it.
        workers_.post([this, exchange, request, guard = asio::make_work_guard(loop_)]() mutable {
            std::unique_ptr<HttpClient> client = takeClient();
            Result<void> result = exchange->run(*client, request);
            giveBack(std::move(client));  // before the end is told: a redirect's next hop takes it
            exchange->finish(std::move(result));
            guard.reset();
        });
        return exchange;
    }

private:
    // A client keeps its sessions and their connections: the next exchange reuses them.
    std::unique_ptr<HttpClient> takeClient() {
        std::lock_guard lock(mu_);
        if (idle_.empty()) return makeHttpClient();
        auto client = std::move(idle_.back());
        idle_.pop_back();
        return client;
    }
    void giveBack(std::unique_ptr<HttpClient> client) {
        std::lock_guard lock(mu_);
        idle_.push_back(std::move(client));
    }

    asio::io_context& loop_;
    Strand strand_;
    std::mutex mu_;
    std::vector<std::unique_ptr<HttpClient>> idle_;
    WorkerPool workers_{exchangeThreads};  // last: its threads end before the clients go
};

}  // namespace

std::shared_ptr<HttpExchanges> makeHttpExchanges(boost::asio::io_context& loop) {
    return std::make_shared<ThreadExchanges>(loop);
}

}  // namespace borvant::platform
