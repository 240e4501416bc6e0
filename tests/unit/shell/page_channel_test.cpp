#include "shell/page_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "shell/shell.h"

namespace borvant::shell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The page's window requests, recorded: the channel alone, without a window.
struct RecordingWindow {
    PageRequests requests() {
        PageRequests r;
        r.setTheme = [this](Theme t) { theme = t; };
        r.setAlwaysOnTop = [this](bool onTop) { alwaysOnTop = onTop; };
        r.openInBrowser = [this](const std::string& address) -> Result<void> {
            opened = address;
            if (address.rfind("https://", 0) != 0) return fail("无法打开链接");
            return {};
        };
        return r;
    }

    std::optional<Theme> theme;
    std::optional<bool> alwaysOnTop;
    std::string opened;
};

// The test thread plays the UI thread: deliveries queue up until it pumps them.
class FakeUiThread {
public:
    PagePrimitives primitives() {
        PagePrimitives p;
        p.pageOrigin = "borvant://app";
        p.transport = "{ send: (t) => post(t), listen: (r) => {} }";
        p.runOnUiThread = [this](std::function<void()> f) {
            std::lock_guard lock(mu_);
            queue_.push_back(std::move(f));
            cv_.notify_all();
        };
        p.deliver = [this](const std::string& text) {
            EXPECT_TRUE(std::this_thread::get_id() == uiThread_) << "delivered off the UI thread";
            delivered.push_back(json::parse(text));
        };
        return p;
    }

    // Runs queued functions until `count` messages were delivered or the wait runs out.
    bool pumpUntil(std::size_t count, std::chrono::milliseconds limit = 5s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (delivered.size() < count) {
            std::function<void()> f;
            {
                std::unique_lock lock(mu_);
                if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return false;
                f = std::move(queue_.front());
                queue_.pop_front();
            }
            f();
        }
        return true;
    }

    std::vector<json> delivered;

private:
    std::thread::id uiThread_ = std::this_thread::get_id();
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

struct ChannelFixture : ::testing::Test {
    ChannelFixture() {
        methods.add("Echo", bindMethod([](std::string text) { return text; }));
        methods.add("Fails", bindMethod([]() -> Result<std::string> { return fail("出错了"); }));
        methods.add("Nothing", bindMethod([this]() { ++nothingCalls; }));
    }

    std::string message(const json& body) const {
        json m = body;
        if (!m.contains("secret")) m["secret"] = channel.secret();
        return m.dump();
    }

    MethodTable methods;
    RecordingWindow window;
    FakeUiThread ui;
    PageChannel channel{methods, window.requests(), ui.primitives()};
    std::atomic<int> nothingCalls{0};
};

TEST_F(ChannelFixture, CallsAnswerWithTheirResultOrErrorText) {
    struct Case {
        json call;
        json expected;
    };
    const Case cases[] = {
        {{{"id", 1}, {"kind", "call"}, {"name", "Echo"}, {"args", {"600519"}}},
         {{"kind", "result"}, {"id", 1}, {"value", "600519"}}},
        {{{"id", 2}, {"kind", "call"}, {"name", "Fails"}, {"args", json::array()}},
         {{"kind", "result"}, {"id", 2}, {"error", "出错了"}}},
        {{{"id", 3}, {"kind", "call"}, {"name", "Nothing"}, {"args", json::array()}},
         {{"kind", "result"}, {"id", 3}, {"value", nullptr}}},
        {{{"id", 4}, {"kind", "call"}, {"name", "Missing"}, {"args", json::array()}},
         {{"kind", "result"}, {"id", 4}, {"error", "未知方法: Missing"}}},
        {{{"id", 5}, {"kind", "call"}, {"name", "Echo"}, {"args", {1, 2}}},
         {{"kind", "result"}, {"id", 5}, {"error", "参数个数不正确"}}},
        // Page ids start at random and may pass 32 bits.
        {{{"id", 4294967301LL}, {"kind", "call"}, {"name", "Echo"}, {"args", {"x"}}},
         {{"kind", "result"}, {"id", 4294967301LL}, {"value", "x"}}},
    };
    for (const auto& c : cases) {
        ui.delivered.clear();
        channel.receive(message(c.call));
        ASSERT_TRUE(ui.pumpUntil(1)) << c.call;
        EXPECT_EQ(ui.delivered.at(0), c.expected) << c.call;
    }
}

TEST_F(ChannelFixture, MessagesWithoutTheSecretOrFromAnotherOriginAreDropped) {
    const json call = {{"id", 9}, {"kind", "call"}, {"name", "Nothing"}, {"args", json::array()}};
    json wrongSecret = call;
    wrongSecret["secret"] = std::string(channel.secret().size(), '0');
    json noSecret = call;
    noSecret.erase("secret");
    json numberSecret = call;
    numberSecret["secret"] = 12345;

    channel.receive(noSecret.dump());
    channel.receive(wrongSecret.dump());
    channel.receive(numberSecret.dump());
    channel.receive(message(call), MessageSource{"https://evil.example.net"});
    channel.receive("not json at all");
    channel.receive(message({{"kind", "call"}, {"name", "Nothing"}}));  // no id
    channel.receive(message({{"id", 1}, {"kind", "eval"}, {"name", "Nothing"}}));

    EXPECT_FALSE(ui.pumpUntil(1, 300ms));
    EXPECT_EQ(nothingCalls.load(), 0);
    EXPECT_EQ(channel.droppedCount(), 7);

    // The same call with the secret, from the page's own origin, goes through.
    channel.receive(message(call), MessageSource{"borvant://app"});
    ASSERT_TRUE(ui.pumpUntil(1));
    EXPECT_EQ(nothingCalls.load(), 1);
}

TEST_F(ChannelFixture, WindowOperationsOfThePageReachTheWindow) {
    channel.receive(message({{"id", 1}, {"kind", "shell"}, {"name", "setTheme"}, {"args", {"dark"}}}));
    channel.receive(message({{"id", 2}, {"kind", "shell"}, {"name", "setAlwaysOnTop"}, {"args", {true}}}));
    channel.receive(message({{"id", 3}, {"kind", "shell"}, {"name", "setTheme"}, {"args", {"purple"}}}));
    channel.receive(message({{"id", 4}, {"kind", "shell"}, {"name", "openInBrowser"}, {"args", {"ftp://x"}}}));
    channel.receive(message({{"id", 5}, {"kind", "shell"}, {"name", "resize"}, {"args", json::array()}}));
    ASSERT_TRUE(ui.pumpUntil(5));

    std::map<int, json> byId;
    for (const auto& m : ui.delivered) byId[m.at("id").get<int>()] = m;
    EXPECT_EQ(window.theme, Theme::Dark);
    EXPECT_EQ(window.alwaysOnTop, true);
    EXPECT_FALSE(byId[1].contains("error"));
    EXPECT_FALSE(byId[2].contains("error"));
    EXPECT_EQ(byId[3].value("error", ""), "未知的配色");
    EXPECT_EQ(window.opened, "ftp://x");
    EXPECT_EQ(byId[4].value("error", ""), "无法打开链接");
    EXPECT_EQ(byId[5].value("error", ""), "未知的窗口操作: resize");
}

TEST_F(ChannelFixture, EventsCarryTheirNameAndData) {
    channel.emit("tab-switched", json::array({"backup"}));
    channel.emit("show-close-dialog");
    ASSERT_TRUE(ui.pumpUntil(2));
    EXPECT_EQ(ui.delivered[0], (json{{"kind", "event"}, {"name", "tab-switched"}, {"data", {"backup"}}}));
    EXPECT_EQ(ui.delivered[1], (json{{"kind", "event"}, {"name", "show-close-dialog"}, {"data", json::array()}}));
}

TEST_F(ChannelFixture, EachCallRunsOnATaskOfItsOwn) {
    // "Wait" returns only once "Release" has run: with calls run one after another the
    // second could never start.
    std::promise<void> released;
    auto releasedFuture = released.get_future().share();
    methods.add("Wait", bindMethod([releasedFuture]() {
        return releasedFuture.wait_for(5s) == std::future_status::ready;
    }));
    methods.add("Release", bindMethod([&released]() { released.set_value(); }));

    channel.receive(message({{"id", 1}, {"kind", "call"}, {"name", "Wait"}, {"args", json::array()}}));
    channel.receive(message({{"id", 2}, {"kind", "call"}, {"name", "Release"}, {"args", json::array()}}));
    ASSERT_TRUE(ui.pumpUntil(2, 10s));
    for (const auto& m : ui.delivered) {
        if (m.at("id") == 1) {
            EXPECT_EQ(m.at("value"), true);
        }
    }
}

TEST_F(ChannelFixture, HostScriptCarriesThisRunsSecretOriginAndTransport) {
    std::string script = channel.hostScript();
    EXPECT_NE(script.find('"' + channel.secret() + '"'), std::string::npos);
    EXPECT_NE(script.find("\"borvant://app\""), std::string::npos);
    EXPECT_NE(script.find("send: (t) => post(t)"), std::string::npos);
    EXPECT_EQ(script.find("__BORVANT_"), std::string::npos);
    EXPECT_EQ(channel.secret().size(), 64u);

    RecordingWindow otherWindow;
    FakeUiThread otherUi;
    PageChannel other(methods, otherWindow.requests(), otherUi.primitives());
    EXPECT_NE(other.secret(), channel.secret());
}

TEST(PageChannelScripts, DeliveryScriptCallsTheFunctionThatTheTransportPublishes) {
    std::string transport = PageChannel::evaluationTransport("(t) => send(t)");
    std::string delivery = PageChannel::deliveryScript(R"({"kind":"event"})");
    EXPECT_NE(transport.find("\"__borvantReceive\""), std::string::npos);
    EXPECT_NE(delivery.find("window.__borvantReceive({\"kind\":\"event\"})"), std::string::npos);
}

}  // namespace
}  // namespace borvant::shell
