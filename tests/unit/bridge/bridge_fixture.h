#pragma once
// A bridge on an ephemeral loopback port with short limits, and its log, for the tests.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "bridge/bridge.h"
#include "bridge/settings.h"
#include "test_http.h"

namespace borvant::bridge::testing {

// The shipped origins, domains and user agents, plus "localhost" for the tests' own
// origin server (an origin on this machine, allowed here alone); limits short enough to
// watch them act.
inline Settings testSettings() {
    Settings s = shippedSettings();
    s.port = 0;
    s.limits.readRequest = 1500ms;
    s.limits.writeAnswer = 3000ms;
    s.limits.idle = 1000ms;
    s.limits.shutdown = 1000ms;
    s.limits.exchange = 1500ms;
    s.limits.startPause = 20ms;
    s.allowedDomains.push_back("localhost");
    s.localOrigins = true;
    return s;
}

class CapturedLog {
public:
    void add(std::string_view line) {
        std::lock_guard lock(mu_);
        lines_.emplace_back(line);
    }
    bool contains(std::string_view text) const {
        std::lock_guard lock(mu_);
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    void clear() {
        std::lock_guard lock(mu_);
        lines_.clear();
    }
    std::string all() const {
        std::lock_guard lock(mu_);
        std::string out;
        for (const auto& l : lines_) out += l + "\n";
        return out;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

// Proxy variables of the machine must not route the tests' requests elsewhere.
inline void clearProxyEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        setEnvironment(name, "");
}

inline BridgeServices testServices(CapturedLog& log, std::function<void(std::string)> linkStock = {}) {
    BridgeServices services;
    services.linkStock = std::move(linkStock);
    services.log = [&log](std::string_view line) { log.add(line); };
    return services;
}

// A running bridge for one test.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearProxyEnvironment();
        bridge_ = std::make_unique<Bridge>(settings(), testServices(log_, [this](std::string code) { linked(code); }));
        ASSERT_EQ(bridge_->start(), "加速器启动成功");
        port_ = bridge_->listeningPort();
        ASSERT_NE(port_, 0) << log_.all();
    }
    void TearDown() override {
        if (bridge_) (void)bridge_->stop();
    }
    virtual Settings settings() { return testSettings(); }
    virtual void linked(const std::string&) {}

    ClientResponse get(const std::string& target, Headers headers = {}) {
        ClientRequest request;
        request.target = target;
        request.headers = std::move(headers);
        return fetch(port_, request);
    }

    CapturedLog log_;
    std::unique_ptr<Bridge> bridge_;
    int port_ = 0;
};

// A query value as a page writes it (every reserved byte escaped).
inline std::string escaped(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

}  // namespace borvant::bridge::testing
