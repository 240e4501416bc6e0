#pragma once
// The accelerator's lifecycle: starting, stopping and probing the loopback bridge server.
// The handle of the running server is read and written only under the bridge lock, so the
// start-up task and the page may call these at the same time without two servers.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/settings.h"

namespace borvant::bridge {

class HttpServer;

// What the bridge needs from the rest of the program and from the system.
struct BridgeServices {
    std::function<void(std::string)> linkStock;  // links a stock code into Tdx
    std::function<void(std::string_view)> log;   // the diagnostic log
};

// The system's log; linkStock is the App's own, which the App sets.
BridgeServices systemBridgeServices();

class Bridge {
public:
    Bridge(Settings settings, BridgeServices services);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // "加速器启动成功" once the server was created (even when listening then failed: the
    // probe tells), "加速器已在运行中" when a handle is set.
    std::string start();
    // "加速器已停止", "加速器未运行", or the error of a shutdown that ran out of time.
    Result<std::string> stop();
    // Whether the running server would answer /status within the probe limit; false without
    // a handle. Asked of the server in this process, not over loopback.
    bool checkStatus();

    // The port listened on, 0 when stopped or listening failed (tests ask for port 0).
    int listeningPort();

private:
    struct Handle {
        std::mutex lock;                      // the bridge lock
        std::shared_ptr<HttpServer> server;   // empty: stopped
    };

    Settings settings_;
    BridgeServices services_;
    std::shared_ptr<Handle> handle_ = std::make_shared<Handle>();
};

}  // namespace borvant::bridge
