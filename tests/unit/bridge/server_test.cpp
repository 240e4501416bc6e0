// The server's own guard rails, with route handlers of the tests' own that misbehave on
// purpose: whatever a handler throws or declares, one connection ends and the server goes on.
#include <gtest/gtest.h>

#include <thread>

#include "bridge/http_server.h"
#include "bridge_fixture.h"

namespace borvant::bridge::testing {
namespace {

// Answers /throw by throwing on the server's own thread; every other path later, as `later`
// says, from a thread of its own (as the relay does from the exchanges' strand).
class MisbehavingRoutes final : public RequestHandler {
public:
    using Later = std::function<void(const Request&, ReplyWriter&)>;
    explicit MisbehavingRoutes(Later later) : later_(std::move(later)) {}
    std::optional<Reply> answerAtOnce(const Request& request) override {
        if (request.target == "/throw") throw std::runtime_error("thrown at once");
        if (request.target == "/status") return Reply{200, {}, "alive"};
        return std::nullopt;
    }
    void answerLater(const Request& request, std::shared_ptr<ReplyWriter> writer, platform::HttpExchanges&) override {
        if (request.target == "/throw-later") throw std::runtime_error("the handler broke");
        std::thread([later = later_, request, writer] {
            later(request, *writer);
            writer->finish();
        }).detach();
    }

private:
    Later later_;
};

class ServerFaultTest : public ::testing::Test {
protected:
    void serve(MisbehavingRoutes::Later later) {
        server_ = HttpServer::create(testSettings(), std::make_shared<MisbehavingRoutes>(std::move(later)),
                                     [this](std::string_view line) { log_.add(line); });
        server_->start({});
        port_ = server_->waitUntilListening();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override {
        if (server_) {
            EXPECT_TRUE(server_->shutdown(2s).ok());
        }
    }
    void expectStillServing() {
        auto r = fetch(port_, {});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "alive");
    }

    CapturedLog log_;
    std::shared_ptr<HttpServer> server_;
    int port_ = 0;
};

TEST_F(ServerFaultTest, AnExceptionBeforeTheHeadWentOutIsAnswered500) {
    serve([](const Request&, ReplyWriter& writer) {
        // Beyond what one header line of the HTTP library can hold: it throws while writing.
        writer.begin(200, {{"X-Huge", std::string(70000, 'h')}});
        writer.write("never");
        writer.end();
    });
    struct Case {
        const char* target;
        const char* where;
    } cases[] = {{"/throw", "the server's own thread"}, {"/huge", "the head of a streamed answer"}};
    for (const Case& c : cases) {
        ClientRequest request;
        request.target = c.target;
        auto r = fetch(port_, request);
        EXPECT_EQ(r.status, 500) << c.where;
        EXPECT_EQ(r.body, "500 Internal Server Error") << c.where;
        EXPECT_TRUE(log_.contains("Bridge connection error: ")) << c.where << "\n" << log_.all();
        log_.clear();
        expectStillServing();
    }
}

// A handler that throws before it gave anything is answered 500; one that finishes an answer
// it began and did not end has it cut off.
TEST_F(ServerFaultTest, AHandlerThatBreaksIsAnswered500OrHasItsAnswerCut) {
    serve([](const Request&, ReplyWriter& writer) {
        writer.begin(200, {{"Content-Length", "10"}});
        writer.write("part");
    });
    auto ask = [&](const char* target) {
        ClientRequest request;
        request.target = target;
        return fetch(port_, request);
    };
    auto early = ask("/throw-later");
    EXPECT_EQ(early.status, 500);
    EXPECT_TRUE(log_.contains("Bridge connection error: the handler broke")) << log_.all();

    auto late = ask("/late");
    EXPECT_EQ(late.status, 200);
    EXPECT_FALSE(late.complete);  // cut: a part never passes for the whole
    expectStillServing();
}

// A body longer or shorter than its head declared is cut off, never written on: the extra
// bytes would be the caller's next answer.
TEST_F(ServerFaultTest, ABodyThatDisagreesWithItsDeclaredLengthIsCutOff) {
    std::atomic<int> bodySize{0};
    serve([&](const Request&, ReplyWriter& writer) {
        if (!writer.begin(200, {{"Content-Length", "5"}, {"Content-Type", "text/plain"}})) return;
        if (!writer.write(std::string(std::size_t(bodySize.load()), 'x'))) return;
        writer.end();
    });
    for (int size : {11, 3, 5}) {
        bodySize = size;
        RawClient client(port_);
        ASSERT_TRUE(client.send("GET /body HTTP/1.1\r\nHost: x\r\n\r\nGET /status HTTP/1.1\r\nHost: x\r\n\r\n"));
        bool closed = false;
        std::string raw = client.readUntilClosed(size == 5 ? 1500ms : 3s, closed);
        std::size_t answers = 0;
        for (std::size_t at = raw.find("HTTP/1.1 "); at != std::string::npos; at = raw.find("HTTP/1.1 ", at + 1)) ++answers;
        if (size == 5) {
            // Whole: the next answer follows on the same connection.
            EXPECT_NE(raw.find("\r\n\r\nxxxxxHTTP/1.1 200 OK"), std::string::npos) << raw;
            EXPECT_EQ(answers, 2u) << raw;
        } else {
            // At most the head and the bytes it declared, then the end of the connection.
            EXPECT_TRUE(closed) << size;
            EXPECT_EQ(raw.find("xxxxxx"), std::string::npos) << size;
            EXPECT_LE(answers, 1u) << raw;
        }
    }
}

}  // namespace
}  // namespace borvant::bridge::testing
