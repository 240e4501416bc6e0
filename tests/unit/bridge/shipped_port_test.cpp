// The shipped settings listen on 127.0.0.1:8796 itself. That port belongs to the machine, so
// the test runs where it is its own: in a network namespace of its own (scripts/own-network).
#include <gtest/gtest.h>

#include "base/environment.h"
#include "bridge_fixture.h"
#include "product/product.h"

namespace borvant::bridge::testing {
namespace {

TEST(ShippedBridge, ListensOnPort8796) {
    if (!environmentValue("BORVANT_OWN_NETWORK"))
        GTEST_SKIP() << "port 8796 is the machine's: run this test through scripts/own-network";
    clearProxyEnvironment();
    CapturedLog log;
    Bridge bridge(shippedSettings(), testServices(log));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bridge.start(), "加速器启动成功");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(log.contains("Starting bridge server on 127.0.0.1:8796")) << log.all();
    EXPECT_EQ(bridge.listeningPort(), 8796) << log.all();
    EXPECT_TRUE(bridge.checkStatus());
    EXPECT_EQ(fetch(8796, {}).body, std::string("{\"ok\":true,\"version\":\"") + product::version + "\"}");
    EXPECT_EQ(bridge.stop().value(), "加速器已停止");
}

}  // namespace
}  // namespace borvant::bridge::testing
