// Load a page can cause stays bounded: a burst of links or of slow relays neither grows the
// bridge's threads without limit nor keeps /status from answering.
#include <gtest/gtest.h>

#include <dirent.h>

#include <future>
#include <thread>

#include "bridge_fixture.h"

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

TEST_F(LinkBurstTest, ABurstOfLinksNeedsOneThreadAndKeepsTheNewest) {
    ASSERT_EQ(get("/link?code=0").body, "ok");  // this one runs, and blocks
    {
        std::unique_lock lock(mu_);
        ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return codes_.size() == 1; }));
    }
    int before = threadCount();
    const int burst = 200;
    for (int i = 1; i <= burst; ++i) ASSERT_EQ(get("/link?code=" + std::to_string(i)).body, "ok") << i;
    EXPECT_LE(threadCount(), before + 1);
    EXPECT_EQ(get("/status").status, 200);

    {
        std::lock_guard lock(mu_);
        released_ = true;
    }
    changed_.notify_all();
    std::size_t kept = std::size_t(testSettings().capacity.pendingLinks);
    std::unique_lock lock(mu_);
    ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return codes_.size() == 1 + kept; }));
    lock.unlock();
    std::this_thread::sleep_for(100ms);
    lock.lock();
    ASSERT_EQ(codes_.size(), 1 + kept);  // the older waiting links gave way
    for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(codes_[1 + i], std::to_string(burst - kept + 1 + i));
}

TEST_F(BridgeTest, SlowRelaysAreBoundedAndStatusStillAnswers) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer& self) {
        self.waitForGate(10s);
        c.write(answer(200, {}, "slow"));
    });
    int before = threadCount();
    const int burst = 60;
    std::vector<std::future<ClientResponse>> pending;
    for (int i = 0; i < burst; ++i)
        pending.push_back(std::async(std::launch::async, [&] {
            ClientRequest request;
            request.target = "/api/?site=" + escaped(origin.base() + "/slow");
            return fetch(port_, request);
        }));
    int relays = testSettings().capacity.relays;
    ASSERT_TRUE(origin.waitForRequests(std::size_t(relays), 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(origin.requests().size(), std::size_t(relays));  // the others wait their turn

    // Besides the test's own threads (one per client, one per origin connection), the bridge
    // has its relay workers and no more; a few are left for the client library's resolver.
    EXPECT_LE(threadCount(), before + burst + relays + relays + 4);
    for (int i = 0; i < 5; ++i) {
        auto status = fetch(port_, {}, 1s);
        EXPECT_EQ(status.status, 200);
    }
    origin.openGate();
    int ok = 0, failed = 0;
    for (auto& p : pending) {
        auto r = p.get();
        ok += r.status == 200;
        failed += r.status == 500;
    }
    // Those that waited longer than the exchange limit for a free worker failed as timed out.
    EXPECT_EQ(ok + failed, burst);
    EXPECT_GE(ok, relays);
}

}  // namespace
}  // namespace borvant::bridge::testing
