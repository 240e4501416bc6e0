// The accelerator's lifecycle and its simple routes, over real loopback HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "bridge/http_server.h"
#include "bridge_fixture.h"
#include "product/product.h"
#include "support/eventually.h"

namespace borvant::bridge::testing {
namespace {

// The /status answer names the product's version.
const std::string statusBody = std::string("{\"ok\":true,\"version\":\"") + product::version + "\"}";

using RoutesTest = BridgeTest;

// The cases cross methods with an absent, a foreign, an expected and a "null" origin, because a
// page probes this route before it knows whether the bridge is there. Neither the method nor the
// origin may change the answer; HEAD differs just by its empty body, as HTTP requires.
TEST_F(RoutesTest, StatusAnswersTheSameToEveryMethodAndOrigin) {
    struct Case {
        const char* method;
        const char* origin;
    } cases[] = {{"GET", ""}, {"POST", "https://evil.test"}, {"OPTIONS", "https://borvant.example"},
                 {"PUT", ""}, {"DELETE", "null"}, {"HEAD", ""}};
    for (const Case& c : cases) {
        ClientRequest request;
        request.method = c.method;
        request.target = "/status";
        // An empty string in the table means that no Origin header is sent at all, which is a
        // different request from one with an empty Origin.
        if (*c.origin) request.headers = {{"Origin", c.origin}};
        auto r = fetch(port_, request);
        EXPECT_EQ(r.status, 200) << c.method;
        // The method is wrapped in std::string because comparing two const char* would compare
        // addresses, not text.
        EXPECT_EQ(r.body, std::string(c.method) == "HEAD" ? "" : statusBody) << c.method;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << c.method;
        EXPECT_EQ(r.header("Content-Type"), "application/json") << c.method;
    }
}

// Records the linked codes so that the test's thread can wait for links that run on other threads.
// mu_ guards codes_ and, in the derived fixture, its flag and counter too; changed_ is shared by
// the waits for all three.
class LinkTest : public BridgeTest {
protected:
    void linked(const std::string& code) override {
        std::lock_guard lock(mu_);
        codes_.push_back(code);
        // notify_all, because threads waiting on changed_ can have different conditions in the
        // derived fixture; waking a single one could wake one whose condition is still false and
        // leave the right one asleep.
        changed_.notify_all();
    }
    // Waits up to 5 seconds for at least n codes and returns a copy made under the lock. Running
    // out of time is not reported: the copy is then shorter than n, so a caller must check its
    // size before it uses an element.
    std::vector<std::string> waitForCodes(std::size_t n) {
        std::unique_lock lock(mu_);
        // The predicate is tested before the first sleep, so codes that came earlier count, and a
        // spurious wakeup just goes back to waiting.
        changed_.wait_for(lock, 5s, [&] { return codes_.size() >= n; });
        return codes_;
    }
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> codes_;
};

TEST_F(LinkTest, AnswersAtOnceAndLinksTheFirstCode) {
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        const char* linkedCode;  // nullptr: nothing is linked
    } cases[] = {
        {"GET", "/link?code=600000", "ok", "600000"},
        {"GET", "/link?code=000001&code=600519", "ok", "000001"},
        {"OPTIONS", "/link?code=300750", "ok", "300750"},  // a preflight links as well
        {"POST", "/link?code=sh688981", "ok", "sh688981"},
        {"GET", "/link", "missing code", nullptr},
        {"GET", "/link?code=", "missing code", nullptr},
        {"GET", "/link?other=1", "missing code", nullptr},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        ClientRequest request;
        request.method = c.method;
        request.target = c.target;
        if (std::string(c.method) == "POST") request.body = "code=999999";  // a body is not read
        auto r = fetch(port_, request);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.target;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << c.target;
        EXPECT_EQ(r.header("Access-Control-Allow-Private-Network"), "true") << c.target;
        if (c.linkedCode) {
            auto codes = waitForCodes(++expected);
            ASSERT_EQ(codes.size(), expected) << c.target;
            EXPECT_EQ(codes.back(), c.linkedCode);
        }
    }
    // A last link marks the end: the requests without a code linked nothing.
    ASSERT_EQ(get("/link?code=999999").body, "ok");
    EXPECT_EQ(waitForCodes(expected + 1),
              (std::vector<std::string>{"600000", "000001", "300750", "sh688981", "999999"}));
    // A code longer than any is handed on as its start, marked as cut, so that it stays invalid
    // and a waiting link holds little.
    ClientRequest request;
    request.target = "/link?code=" + std::string(60000, '6');
    EXPECT_EQ(fetch(port_, request).body, "ok");
    auto codes = waitForCodes(expected + 2);
    ASSERT_EQ(codes.size(), expected + 2);
    EXPECT_EQ(codes.back(), std::string(256, '6') + "…");
}

// Links that wait as a message box waits, until the test lets them go.
class BlockedLinkTest : public LinkTest {
protected:
    void linked(const std::string& code) override {
        {
            // This lock has to end before LinkTest::linked is called: that method locks mu_
            // itself, and a std::mutex must not be locked twice by one thread.
            std::lock_guard lock(mu_);
            ++waiting_;  // counted before the code shows, so TearDown sees every link it waited for
        }
        LinkTest::linked(code);
        std::unique_lock lock(mu_);
        // A link that starts after release() finds released_ set and passes straight through. The
        // 5 seconds bound the wait, so that no link stays blocked forever if nobody releases it.
        changed_.wait_for(lock, 5s, [&] { return released_; });
        // wait_for returns with mu_ held again, whether released or timed out, so the count
        // changes under the lock; the notify then wakes TearDown when the last link has gone.
        --waiting_;
        changed_.notify_all();
    }
    // Link tasks outlive the bridge's stop; the fixture must outlive the links still waiting.
    void TearDown() override {
        // Must come before the wait below, or TearDown would wait for links that are themselves
        // waiting for it. Doing it again after a test already released is harmless, as the flag
        // just stays true.
        release();
        {
            std::unique_lock lock(mu_);
            // Twice as long as a link's own 5-second wait, so even links that run into their time
            // limit have counted themselves out by then.
            changed_.wait_for(lock, 10s, [&] { return waiting_ == 0; });
        }
        LinkTest::TearDown();
    }
    // Sets the flag under mu_ so that a link between testing its predicate and falling asleep
    // cannot miss the change; the notify needs no lock.
    void release() {
        {
            std::lock_guard lock(mu_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool released_ = false;
    // Links between their entry into linked and the end of their wait, guarded by mu_.
    int waiting_ = 0;
};

// The code is recorded before the link begins to wait, so waitForCodes can see it while the link
// is still held, and the test then lets it go itself.
TEST_F(BlockedLinkTest, IsAnsweredBeforeTheLinkIsDone) {
    auto r = get("/link?code=600000");
    EXPECT_EQ(r.body, "ok");  // while the link itself is still waiting
    EXPECT_EQ(waitForCodes(1).size(), 1u);
    release();
}

TEST_F(BlockedLinkTest, ALinkWaitingOnItsBoxHoldsNoOtherLink) {
    ASSERT_EQ(get("/link?code=bad").body, "ok");
    // Waiting for "bad" before sending the others makes it certain to be codes_[0]. The two later
    // links run side by side and may record themselves in either order, so their places are not
    // checked.
    ASSERT_EQ(waitForCodes(1).size(), 1u);
    // The first link still waits; the next ones run beside it, each on its own.
    ASSERT_EQ(get("/link?code=600000").body, "ok");
    ASSERT_EQ(get("/link?code=000001").body, "ok");
    // If links ran one after another, the first would block the rest for up to its 5 seconds, and
    // fewer than three codes would show up in this wait.
    auto codes = waitForCodes(3);
    release();
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0], "bad");
}

// Beyond the links that run at once, a link waits its turn: while every running link waits
// for Tdx, none that comes later is skipped.
class FewLinksTest : public BlockedLinkTest {
protected:
    Settings settings() override {
        Settings s = testSettings();
        s.capacity.links = 2;
        return s;
    }
};

TEST_F(FewLinksTest, LinksBeyondTheRunningOnesWaitTheirTurn) {
    std::vector<std::string> sent;
    for (int i = 0; i < 12; ++i) {
        sent.push_back(std::to_string(600000 + i));
        ASSERT_EQ(get("/link?code=" + sent.back()).body, "ok");
    }
    ASSERT_EQ(waitForCodes(2).size(), 2u);
    {
        std::lock_guard lock(mu_);
        EXPECT_EQ(codes_.size(), 2u) << "more links ran than the two allowed at once";
    }
    release();
    auto codes = waitForCodes(sent.size());
    ASSERT_EQ(codes.size(), sent.size());
    // Each ran once (two run at once, so they may end in any order).
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, sent);
    EXPECT_FALSE(log_.contains("Bridge link")) << log_.all();
}

// Route paths match exactly, on the decoded path: a trailing slash or an extra letter is a 404,
// while "/%73tatus" is "/status" because %73 is "s". "%zz" is no valid escape, so the request
// itself is bad and gets 400, not 404.
TEST_F(RoutesTest, OtherPathsAreNotFoundAndApiIsRedirected) {
    struct Case {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/", 404, "404 page not found\n"},
        {"/statusx", 404, "404 page not found\n"},
        {"/status/", 404, "404 page not found\n"},
        {"/link/x", 404, "404 page not found\n"},
        {"/apix", 404, "404 page not found\n"},
        {"/%73tatus", 200, statusBody.c_str()},
        {"/%zz", 400, "400 Bad Request"},
    };
    for (const Case& c : cases) {
        auto r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
    }
    // The query must survive the redirect, or a page that leaves out the slash would lose its
    // site. The 301 is visible here because the test client does not follow it.
    auto moved = get("/api?site=x");
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.header("Location"), "/api/?site=x");
}

TEST_F(RoutesTest, KeepsTheConnectionForTheNextRequest) {
    RawClient client(port_);
    ASSERT_TRUE(client.send("GET /status HTTP/1.1\r\nHost: x\r\n\r\nGET /link HTTP/1.1\r\nHost: x\r\n\r\n"));
    bool closed = false;
    std::string both = client.readUntil("missing code", 20s, closed);
    EXPECT_NE(both.find("{\"ok\":true"), std::string::npos) << both;
    EXPECT_NE(both.find("missing code"), std::string::npos) << both;
    // Still open: a third request on it is answered too.
    ASSERT_TRUE(client.send("GET /link?code= HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(client.readUntil("missing code", 20s, closed).find("missing code"), std::string::npos)
        << "the connection was closed after two requests";
}

// Each request is answered as itself: nothing of the one before it on the connection (a HEAD
// request of HTTP/1.0) shapes the answer to the next, here a malformed one.
TEST_F(RoutesTest, NothingOfARequestCarriesOverToTheNextOnItsConnection) {
    RawClient client(port_);
    ASSERT_TRUE(client.send("HEAD /status HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n\r\n"));
    bool closed = false;
    std::string head = client.readUntil("\r\n\r\n", 20s, closed);
    ASSERT_NE(head.find(" 200 "), std::string::npos) << head;
    ASSERT_FALSE(closed) << head;
    ASSERT_TRUE(client.send("NOT HTTP\r\n\r\n"));
    std::string answer = client.readUntilClosed(20s, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\n400 Bad Request"), std::string::npos) << answer;
}

TEST_F(RoutesTest, ARequestDrippingInIsCutOffAtTheReadLimit) {
    RawClient client(port_);
    // Stops inside a header value, with no blank line to end the head. The text has 47 bytes, so
    // rounds 0 to 46 send it and the other 13 of the 60 rounds add an "x" to the value: the
    // request is never complete.
    std::string request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    auto started = std::chrono::steady_clock::now();
    bool closedEarly = false;
    // One byte every 100 ms: every single receive is quick, the request as a whole is not.
    for (int i = 0; i < 60 && !closedEarly; ++i) {
        // A send fails only some time after the server has closed, since the first byte after the
        // close may still be accepted locally. The loop therefore ends a round or so after the
        // cut.
        closedEarly = !client.send(i < int(request.size()) ? request.substr(i, 1) : "x");
        std::this_thread::sleep_for(100ms);
    }
    bool closed = false;
    std::string answer = client.readUntilClosed(2s, closed);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(closedEarly || closed);
    // The cut comes without an HTTP answer.
    EXPECT_EQ(answer, "");
    // Stricter than the check above: the close must come while bytes still drip in, within about 6
    // seconds, and not in the quiet 2 seconds of reading afterwards.
    EXPECT_TRUE(closedEarly) << "still open after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST_F(RoutesTest, AnIdleConnectionIsClosedAfterTheIdleLimit) {
    RawClient client(port_);
    ASSERT_TRUE(client.send("GET /status HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Taken after the send, so the server may have answered and begun its idle time slightly
    // earlier. That is why the lower bound below allows 100 ms less than the limit.
    auto started = std::chrono::steady_clock::now();
    bool closed = false;
    std::string answer = client.readUntilClosed(5s, closed);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_NE(answer.find("200"), std::string::npos);
    EXPECT_TRUE(closed);
    EXPECT_GE(took, testSettings().limits.idle - 100ms);
}

// A browser sends every cookie it keeps for 127.0.0.1, whatever the port.
TEST_F(RoutesTest, AcceptsRequestHeadsUpTo64KiB) {
    // 64 KiB is 65,536 bytes. 40,000 + 24,000 = 64,000 still leaves room for the request line and
    // the other headers; 40,000 + 30,000 = 70,000 does not, though neither header is too big
    // alone: the head counts as a whole.
    struct Case {
        std::size_t cookieBytes;
        std::size_t moreBytes;
        int status;
    } cases[] = {{20000, 0, 200}, {40000, 24000, 200}, {40000, 30000, 431}};
    for (const Case& c : cases) {
        Headers headers = {{"Cookie", "session=" + std::string(c.cookieBytes, 'c')}};
        if (c.moreBytes) headers.push_back({"X-More", std::string(c.moreBytes, 'm')});
        auto r = get("/status", headers);
        EXPECT_EQ(r.status, c.status) << c.cookieBytes + c.moreBytes;
    }
    EXPECT_EQ(get("/status").status, 200);
}

TEST_F(RoutesTest, AnOversizedBodyIsRefused) {
    ClientRequest request;
    request.method = "POST";
    request.target = "/api/";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // With "site=" the body is 6 bytes over the limit, so it is refused for its size before its
    // field could matter.
    request.body = "site=" + std::string(testSettings().capacity.requestBody + 1, 'a');
    EXPECT_EQ(fetch(port_, request).status, 413);
}

// Idle connections of other programs cannot keep a page's probe out: beyond the cap, the
// connection that has waited longest for a request is closed for the newest.
class ConnectionCapTest : public BridgeTest {
protected:
    Settings settings() override {
        Settings s = testSettings();
        s.capacity.connections = cap;
        s.limits.readRequest = 60s;  // the idle ones would otherwise end by themselves
        s.limits.freshConnection = 0ms;  // they stay silent: no request of theirs is on its way
        return s;
    }
    static constexpr int cap = 8;
};

TEST_F(ConnectionCapTest, TheLongestWaitingConnectionMakesRoomForTheNewest) {
    std::vector<std::unique_ptr<RawClient>> idle;
    bool closed = false;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<RawClient>(port_));
        // Beyond the cap each newcomer closes the one that has waited longest; that close also
        // shows the newcomer was taken in before the next one comes.
        if (i < cap) continue;
        idle[i - cap]->readUntilClosed(10s, closed);
        ASSERT_TRUE(closed) << "connection " << i - cap << " is still open after " << i + 1 << " came";
    }
    EXPECT_EQ(fetch(port_, {}, 10s).status, 200);
    idle[20 - cap]->readUntilClosed(10s, closed);
    EXPECT_TRUE(closed) << "the oldest idle connection stayed open for the probe";
    // The newest is still there: it answers a request.
    ASSERT_TRUE(idle.back()->send("GET /status HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string answer = idle.back()->readUntilClosed(10s, closed);
    EXPECT_NE(answer.find("{\"ok\":true"), std::string::npos) << "the newest idle connection was closed";
}

// More connections at once than the cap, each sending its request as soon as it is open (the
// client opens them all before it sends on the first): every request that was sent gets an
// answer, the status or 503 at once, and none is dropped.
TEST_F(BridgeTest, EveryRequestOfManyMoreConnectionsThanTheCapIsAnswered) {
    const int clients = testSettings().capacity.connections + 88;
#ifndef _WIN32
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < rlim_t(3 * clients)) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, rlim_t(4 * clients));
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < rlim_t(3 * clients)) GTEST_SKIP() << "too few file descriptors: " << files.rlim_cur;
#endif
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    asio::io_context ioc;
    struct Client {
        explicit Client(asio::io_context& ioc) : socket(ioc) {}
        tcp::socket socket;
        std::string request;
        std::string received;
        char buffer[4096];
    };
    std::vector<std::unique_ptr<Client>> all;
    const tcp::endpoint bridge(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_));
    asio::steady_timer limit(ioc, 60s);  // bounds a failure only
    int ended = 0;                      // clients whose connection has closed
    std::function<void(Client&)> readOn = [&](Client& c) {
        c.socket.async_read_some(asio::buffer(c.buffer), [&](boost::system::error_code ec, std::size_t n) {
            c.received.append(c.buffer, n);
            if (!ec) return readOn(c);
            if (++ended == clients) limit.cancel();
        });
    };
    for (int i = 0; i < clients; ++i) {
        all.push_back(std::make_unique<Client>(ioc));
        Client& c = *all.back();
        c.request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n";
        c.socket.async_connect(bridge, [&](boost::system::error_code ec) {
            if (ec) {
                if (++ended == clients) limit.cancel();
                return;
            }
            asio::async_write(c.socket, asio::buffer(c.request), [](boost::system::error_code, std::size_t) {});
            readOn(c);
        });
    }
    limit.async_wait([&](boost::system::error_code ec) {
        if (!ec) ioc.stop();
    });
    ioc.run();
    int answered = 0, ok = 0, busy = 0, silent = 0;
    for (auto& c : all) {
        bool whole = c->received.find("\r\n\r\n") != std::string::npos;
        answered += whole;
        ok += whole && c->received.rfind("HTTP/1.1 200", 0) == 0;
        busy += whole && c->received.rfind("HTTP/1.1 503", 0) == 0;
        silent += !whole;
    }
    EXPECT_EQ(answered, clients) << silent << " sent requests got no answer";
    EXPECT_EQ(ok + busy, clients);
    EXPECT_GE(ok, testSettings().capacity.connections / 2);
    std::cout << "[ INFO     ] " << ok << " answered 200, " << busy << " answered 503, " << silent << " not at all\n";
    EXPECT_EQ(get("/status").status, 200);
}

// ---- lifecycle ----

class LifecycleTest : public ::testing::Test {
protected:
    // A proxy named in the machine's environment would be used by the relay, and requests to the
    // tests' own origins would then go elsewhere.
    void SetUp() override { clearProxyEnvironment(); }
    CapturedLog log_;
};

TEST_F(LifecycleTest, StartAndStopFollowTheHandle) {
    Bridge bridge(testSettings(), testServices(log_));
    EXPECT_FALSE(bridge.checkStatus());
    EXPECT_EQ(bridge.stop().value(), "加速器未运行");
    EXPECT_EQ(bridge.start(), "加速器启动成功");
    EXPECT_EQ(bridge.start(), "加速器已在运行中");
    EXPECT_TRUE(bridge.checkStatus());
    EXPECT_TRUE(log_.contains("Starting bridge server on 127.0.0.1:")) << log_.all();
    // Read while the bridge still listens, because the port is needed after the stop to show that
    // nothing answers there.
    int port = bridge.listeningPort();
    EXPECT_EQ(bridge.stop().value(), "加速器已停止");
    EXPECT_TRUE(log_.contains("Bridge server stopped"));
    EXPECT_EQ(bridge.stop().value(), "加速器未运行");
    EXPECT_FALSE(bridge.checkStatus());
    EXPECT_EQ(fetch(port, {}, 500ms).status, 0);  // nothing listens any more
    EXPECT_EQ(bridge.start(), "加速器启动成功");  // and it starts again
    EXPECT_TRUE(bridge.checkStatus());
    EXPECT_EQ(bridge.stop().value(), "加速器已停止");
}

TEST_F(LifecycleTest, ConcurrentStartsCreateOneServer) {
    Bridge bridge(testSettings(), testServices(log_));
    std::vector<std::future<std::string>> starts;
    // launch::async forces real threads; a deferred call would run inside get(), one after
    // another, and the race would never happen. The futures are declared after bridge, so they are
    // joined before it is destroyed.
    for (int i = 0; i < 4; ++i) starts.push_back(std::async(std::launch::async, [&] { return bridge.start(); }));
    int started = 0;
    for (auto& s : starts) started += s.get() == "加速器启动成功";
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(bridge.checkStatus());
    EXPECT_EQ(bridge.stop().value(), "加速器已停止");
}

// A socket of another program on the port, made as hard to share as sockets can be made:
// the bridge must not share it, and must say so through the probe and the log.
TEST_F(LifecycleTest, APortHeldByAnotherSocketFailsTheStartQuietly) {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor holder(ioc);
    holder.open(boost::asio::ip::tcp::v4());
    holder.set_option(boost::asio::socket_base::reuse_address(true));
#ifdef SO_REUSEPORT
    int on = 1;
    setsockopt(holder.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
#endif
    holder.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    holder.listen();

    Settings settings = testSettings();
    settings.port = holder.local_endpoint().port();
    Bridge bridge(settings, testServices(log_));
    EXPECT_EQ(bridge.start(), "加速器启动成功");
    EXPECT_EQ(bridge.listeningPort(), 0);
    EXPECT_FALSE(bridge.checkStatus());
    EXPECT_TRUE(testing_support::eventually([&] { return log_.contains("Bridge server error: "); })) << log_.all();
    EXPECT_EQ(bridge.stop().value(), "加速器未运行");  // the failed serving cleared the handle
}

// The other way round: once the bridge listens, another socket cannot take the port.
TEST_F(LifecycleTest, AListeningBridgeKeepsItsPort) {
    Bridge bridge(testSettings(), testServices(log_));
    ASSERT_EQ(bridge.start(), "加速器启动成功");
    int port = bridge.listeningPort();
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor thief(ioc);
    thief.open(boost::asio::ip::tcp::v4());
    thief.set_option(boost::asio::socket_base::reuse_address(true));
#ifdef SO_REUSEPORT
    int on = 1;
    setsockopt(thief.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
#endif
    boost::system::error_code ec;
    // The overload with an error code is used because the failure is the expected result; the
    // other one would throw.
    thief.bind({boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    EXPECT_TRUE(ec) << "another socket could bind the bridge's port";
    EXPECT_TRUE(bridge.checkStatus());
    EXPECT_EQ(bridge.stop().value(), "加速器已停止");
}

TEST_F(LifecycleTest, StopWaitsForARunningRequest) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer& self) {
        self.waitForGate(20s);
        c.write(answer(200, {}, "late but whole"));
    });
    Settings settings = testSettings();
    settings.limits.shutdown = settings.limits.exchange = settings.limits.writeAnswer = 20s;
    Bridge bridge(settings, testServices(log_));
    ASSERT_EQ(bridge.start(), "加速器启动成功");
    int port = bridge.listeningPort();
    auto pending = std::async(std::launch::async, [&] {
        ClientRequest request;
        request.target = "/api/?site=" + escaped(origin.base() + "/slow");
        return fetch(port, request, 30s);
    });
    ASSERT_TRUE(origin.waitForRequests(1, 20s));
    auto stopped = std::async(std::launch::async, [&] { return bridge.stop(); });
    // The stop has begun once nothing listens; the answer comes only then.
    EXPECT_TRUE(testing_support::eventually([&] { return fetch(port, {}, 1s).status == 0; }));
    origin.openGate();
    EXPECT_EQ(stopped.get().value(), "加速器已停止");
    auto r = pending.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body, "late but whole");
}

TEST_F(LifecycleTest, AStopThatRunsOutOfTimeKeepsTheHandle) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer& self) {
        self.waitForGate(10s);
        c.write(answer(200, {}, "finally"));
    });
    Settings settings = testSettings();
    settings.limits.shutdown = 300ms;
    settings.limits.exchange = 5s;
    settings.limits.writeAnswer = 6s;
    Bridge bridge(settings, testServices(log_));
    ASSERT_EQ(bridge.start(), "加速器启动成功");
    int port = bridge.listeningPort();
    auto pending = std::async(std::launch::async, [&] {
        ClientRequest request;
        request.target = "/api/?site=" + escaped(origin.base() + "/stuck");
        return fetch(port, request);
    });
    ASSERT_TRUE(origin.waitForRequests(1, 5s));

    auto stopped = bridge.stop();
    ASSERT_FALSE(stopped.ok());
    EXPECT_FALSE(stopped.error().empty());
    EXPECT_TRUE(log_.contains("Bridge server shutdown error: ")) << log_.all();
    EXPECT_EQ(bridge.start(), "加速器已在运行中");
    EXPECT_FALSE(bridge.checkStatus());  // no longer listening

    origin.openGate();
    auto r = pending.get();
    EXPECT_EQ(r.status, 200);  // the running request was still answered
    EXPECT_EQ(r.body, "finally");
    // Once its last connection has ended, a stop ends the server.
    EXPECT_TRUE(testing_support::eventually([&] {
        auto again = bridge.stop();
        return again.ok() && again.value() == "加速器已停止";
    })) << log_.all();
}

// A route that holds the server's one loop until the test lets it go, as a server that hangs.
class HoldingRoutes final : public RequestHandler {
public:
    std::optional<Reply> answerAtOnce(const Request&) override {
        std::unique_lock lock(mu_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 20s, [&] { return released_; });
        return Reply{200, {}, "let go"};
    }
    void answerLater(const Request&, std::shared_ptr<ReplyWriter>, platform::HttpExchanges&) override {}
    bool waitUntilHeld() {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, 20s, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// The probe asks the server in this process, not over loopback: a server whose loop hangs
// reads as not answering within the probe's limit, and as answering again once it goes on.
TEST_F(LifecycleTest, TheProbeReadsAHungServerAsNotAnsweringWithinItsLimit) {
    Settings settings = testSettings();
    auto routes = std::make_shared<HoldingRoutes>();
    auto server = HttpServer::create(settings, routes, [this](std::string_view line) { log_.add(line); });
    server->start({});
    int port = server->waitUntilListening();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(server->answers(10s));

    auto held = std::async(std::launch::async, [port] { return fetch(port, {}, 30s); });
    ASSERT_TRUE(routes->waitUntilHeld());
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(server->answers(settings.limits.probe));
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, settings.limits.probe);
    EXPECT_LT(waited, 3s);

    routes->release();
    EXPECT_EQ(held.get().body, "let go");
    EXPECT_TRUE(server->answers(10s));
    ASSERT_TRUE(server->shutdown(5s).ok());
    EXPECT_FALSE(server->answers(10s));
}

}  // namespace
}  // namespace borvant::bridge::testing
