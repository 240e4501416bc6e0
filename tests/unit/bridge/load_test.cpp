// Load a page can cause stays bounded: a burst of links or of slow relays neither grows the
// bridge's threads without limit nor keeps /status from answering.
#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>

#include <future>
#include <thread>

#include "bridge_fixture.h"
#include "support/eventually.h"

namespace borvant::bridge::testing {
namespace {

int threadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

class LinkBurstTest : public BridgeTest {
protected:
    void linked(const std::string& code) override {
        std::unique_lock lock(mu_);
        codes_.push_back(code);
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [&] { return released_; });
    }
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> codes_;
    bool released_ = false;
};

// Every link waits (as for a window of Tdx): a burst runs up to the limit at once and the
// rest wait their turn, so threads stay bounded and no link is skipped; once the running ones
// end, every waiting one runs, and a later link too.
TEST_F(LinkBurstTest, ABurstOfLinksIsBoundedAndNoneIsSkipped) {
    const std::size_t limit = std::size_t(testSettings().capacity.links);
    int before = threadCount();
    const int burst = 200;
    for (int i = 1; i <= burst; ++i) ASSERT_EQ(get("/link?code=" + std::to_string(i)).body, "ok") << i;
    {
        std::unique_lock lock(mu_);
        ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return codes_.size() == limit; }));
    }
    EXPECT_LE(threadCount(), before + int(limit) + 2);
    EXPECT_EQ(get("/status").status, 200);
    {
        std::lock_guard lock(mu_);
        EXPECT_EQ(codes_.size(), limit) << "more links ran at once than the limit";
        released_ = true;
    }
    changed_.notify_all();

    ASSERT_EQ(get("/link?code=600000").body, "ok");
    std::unique_lock lock(mu_);
    ASSERT_TRUE(changed_.wait_for(lock, 20s, [&] { return codes_.size() == std::size_t(burst) + 1; }))
        << codes_.size() << " links ran";
    // Each link ran once (several run at once, so they may end in any order).
    std::vector<std::string> ran = codes_, sent;
    for (int i = 1; i <= burst; ++i) sent.push_back(std::to_string(i));
    sent.push_back("600000");
    std::sort(ran.begin(), ran.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(ran, sent);
    EXPECT_FALSE(log_.contains("Bridge link")) << log_.all();
}

// Relays held at the origin until the test lets them go: none may give up meanwhile, or the
// next would come in beside one the origin still holds. With one io thread and with two,
// whose loops share the one bound.
class HeldRelayTest : public BridgeTest, public ::testing::WithParamInterface<int> {
protected:
    Settings settings() override {
        Settings s = testSettings();
        s.limits.exchange = 30s;
        s.capacity.serverThreads = GetParam();
        return s;
    }
};

INSTANTIATE_TEST_SUITE_P(IoThreads, HeldRelayTest, ::testing::Values(1, 2));

TEST_P(HeldRelayTest, SlowRelaysAreBoundedAndStatusStillAnswers) {
    // How many relays reach the origin at once, over the whole test.
    std::mutex m;
    int inside = 0, most = 0;
    OriginServer origin([&](const OriginRequest&, OriginConnection& c, OriginServer& self) {
        {
            std::lock_guard lock(m);
            most = std::max(most, ++inside);
        }
        self.waitForGate(30s);
        {
            std::lock_guard lock(m);
            --inside;  // before the answer, which lets the next relay in
        }
        c.write(answer(200, {}, "slow"));
    });
    int before = threadCount();
    const int burst = 60;
    std::vector<std::future<ClientResponse>> pending;
    for (int i = 0; i < burst; ++i)
        pending.push_back(std::async(std::launch::async, [&] {
            ClientRequest request;
            request.target = "/api/?site=" + escaped(origin.base() + "/slow");
            return fetch(port_, request, 60s);
        }));
    int relays = testSettings().capacity.relays;
    // Every running relay has reached the origin and is held there.
    ASSERT_TRUE(testing_support::eventually([&] {
        std::lock_guard lock(m);
        return inside == relays;
    }));

    // Besides the test's own threads (one per client, one per origin connection), the bridge
    // has at most one thread per running relay (Windows: the exchanges' threads; Linux: none,
    // the relays run on the server's loop); a few are left for the client library's resolver.
    EXPECT_LE(threadCount(), before + burst + relays + relays + 4);
    for (int i = 0; i < 5; ++i) {
        auto status = fetch(port_, {}, 10s);
        EXPECT_EQ(status.status, 200);
    }
    origin.openGate();
    int ok = 0, failed = 0;
    for (auto& p : pending) {
        auto r = p.get();
        ok += r.status == 200;
        failed += r.status == 500;
    }
    // Those that waited longer than the exchange limit for a free worker fail as timed out.
    EXPECT_EQ(ok + failed, burst);
    EXPECT_GE(ok, relays);
    std::lock_guard lock(m);
    EXPECT_EQ(most, relays) << "relays at once; the others wait their turn";
}

// Four rounds of relays at the running limit take longer than one exchange limit: those
// behind wait their turn, and each still gets its whole limit once it runs. With two io
// threads a turn one loop leaves is taken by a relay of either.
class RelayTurnTest : public BridgeTest, public ::testing::WithParamInterface<int> {
protected:
    Settings settings() override {
        Settings s = testSettings();
        s.limits.writeAnswer = 6s;  // room for the rounds on a busy machine
        s.capacity.serverThreads = GetParam();
        return s;
    }
};

INSTANTIATE_TEST_SUITE_P(IoThreads, RelayTurnTest, ::testing::Values(1, 2));

TEST_P(RelayTurnTest, RelaysBeyondTheRunningLimitWaitTheirTurn) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) {
        std::this_thread::sleep_for(400ms);
        c.write(answer(200, {}, "quote"));
    });
    const int burst = 4 * testSettings().capacity.relays;
    ASSERT_GT(4 * 400ms, testSettings().limits.exchange);
    std::vector<std::future<ClientResponse>> pending;
    for (int i = 0; i < burst; ++i)
        pending.push_back(std::async(std::launch::async, [&] {
            ClientRequest request;
            request.target = "/api/?site=" + escaped(origin.base() + "/q");
            return fetch(port_, request);
        }));
    int ok = 0;
    for (auto& p : pending) ok += p.get().body == "quote";
    EXPECT_EQ(ok, burst) << log_.all();
}

// Pages poll in bursts: as many relays at once as may run keep their origin connections
// between rounds, instead of some being closed as their exchanges end and others opened anew.
TEST_F(BridgeTest, RelaysAtTheRunningLimitKeepTheirOriginConnections) {
    OriginServer origin(
        [](const OriginRequest&, OriginConnection& c, OriginServer&) {
            c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"q\":1.5}");
        },
        /*keepAlive=*/true);
    const int clients = testSettings().capacity.relays;
    const int rounds = 100;
    std::vector<std::future<int>> pending;
    for (int i = 0; i < clients; ++i)
        pending.push_back(std::async(std::launch::async, [&] {
            ClientRequest request;
            request.target = "/api/?site=" + escaped(origin.base() + "/q");
            int ok = 0;
            for (int round = 0; round < rounds; ++round) ok += fetch(port_, request, 30s).body == "{\"q\":1.5}";
            return ok;
        }));
    int ok = 0;
    for (auto& p : pending) ok += p.get();
    EXPECT_EQ(ok, clients * rounds) << log_.all();
    EXPECT_LE(origin.connectionsAccepted(), std::size_t(clients)) << "for " << ok << " relays";
}

}  // namespace
}  // namespace borvant::bridge::testing
