// Which connection makes room for a newer one at the cap, and waiting for the last to end.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/connection_registry.h"

namespace borvant::bridge::testing {
namespace {

using namespace std::chrono_literals;

struct FakeConnection final : ConnectionControl {
    void closeIfIdle() override {}
    void closeIfWaiting() override {}
    void turnAway() override {}
};

// The registry stamps connections with the steady clock: past this, a later stamp is a larger one.
void waitForTheClockToMove() {
    const auto now = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() == now) {
    }
}

TEST(ConnectionRegistryTest, TheLongestWaitingMakesRoomAndAnsweringOnesNever) {
    Settings settings;
    settings.capacity.connections = 3;
    settings.limits.freshConnection = 0ms;  // the newly opened may close at once
    ConnectionRegistry registry(settings, nullptr, {});
    std::vector<std::shared_ptr<FakeConnection>> c;
    std::vector<ConnectionRegistry::Ticket> t;
    auto open = [&] {
        c.push_back(std::make_shared<FakeConnection>());
        t.push_back(registry.enlist(c.back()));
        waitForTheClockToMove();  // distinct waiting times
    };
    for (int i = 0; i < 3; ++i) open();
    EXPECT_EQ(registry.chooseToMakeRoom(), nullptr) << "at the cap nothing closes";

    open();  // the fourth is over the cap: the oldest makes room
    EXPECT_EQ(registry.chooseToMakeRoom(), c[0]);
    EXPECT_FALSE(registry.overCap()) << "the one told to close no longer counts";
    EXPECT_EQ(registry.chooseToMakeRoom(), nullptr);

    registry.markAnswering(t[1]);  // now the oldest, but answering: left alone
    registry.markWaiting(t[2]);    // waits afresh, so the fourth has waited longest
    open();
    EXPECT_EQ(registry.chooseToMakeRoom(), c[3]);

    registry.spare(t[3]);  // its request was arriving: it counts again
    EXPECT_TRUE(registry.overCap());
    registry.markTurnedAway(t[4]);  // the newest, answered 503, no longer counts
    EXPECT_FALSE(registry.overCap());
}

// A connection that has sent nothing yet may have its first request on the way (a client that
// opens many connections at once sends on the first after opening the last): it is not closed
// for a newer one until it has waited a while; with none to close, the newest is turned away.
TEST(ConnectionRegistryTest, AConnectionThatHasNotSpokenYetIsGivenTime) {
    Settings settings;
    settings.capacity.connections = 2;
    settings.limits.freshConnection = 1h;
    ConnectionRegistry registry(settings, nullptr, {});
    std::vector<std::shared_ptr<FakeConnection>> c;
    std::vector<ConnectionRegistry::Ticket> t;
    for (int i = 0; i < 3; ++i) {
        c.push_back(std::make_shared<FakeConnection>());
        t.push_back(registry.enlist(c.back()));
        waitForTheClockToMove();
    }
    EXPECT_EQ(registry.chooseToMakeRoom(), nullptr) << "none has spoken yet";
    registry.markAnswering(t[0]);
    registry.markWaiting(t[0]);  // answered one request, now idle between requests
    waitForTheClockToMove();
    registry.markWaiting(t[2]);  // the newest stays the newest
    EXPECT_EQ(registry.chooseToMakeRoom(), c[0]);
}

// With every other connection answering, the newest is not closed to make room for itself:
// it stays, the cap stays passed, and the server accepts no more until one ends.
TEST(ConnectionRegistryTest, WhenEveryOtherAnswersTheNewestStays) {
    Settings settings;
    settings.capacity.connections = 2;
    ConnectionRegistry registry(settings, nullptr, {});
    std::vector<std::shared_ptr<FakeConnection>> c;
    for (int i = 0; i < 3; ++i) {
        c.push_back(std::make_shared<FakeConnection>());
        auto ticket = registry.enlist(c.back());
        if (i < 2) registry.markAnswering(ticket);
    }
    EXPECT_EQ(registry.chooseToMakeRoom(), nullptr);
    EXPECT_TRUE(registry.overCap());
}

TEST(ConnectionRegistryTest, WaitingForTheEndRunsOutOfTimeWhileOneStillAnswers) {
    ConnectionRegistry registry(Settings{}, nullptr, {});
    int roomMade = 0;
    registry.whenRoomMade([&] { ++roomMade; });
    auto c = std::make_shared<FakeConnection>();
    auto ticket = registry.enlist(c);
    EXPECT_EQ(registry.openConnections().size(), 1u);

    auto late = registry.waitUntilAllEnded(std::chrono::steady_clock::now() + 50ms);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "shutdown ran out of time: 1 connection(s) still answering");

    std::thread ends([&] {
        std::this_thread::sleep_for(50ms);
        registry.forget(ticket);
    });
    EXPECT_TRUE(registry.waitUntilAllEnded(std::chrono::steady_clock::now() + 5s).ok());
    ends.join();
    EXPECT_EQ(roomMade, 1);
}

}  // namespace
}  // namespace borvant::bridge::testing
