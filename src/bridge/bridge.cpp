#include "bridge/bridge.h"

#include <thread>

#include "base/log.h"
#include "bridge/http_server.h"
#include "bridge/routes.h"

namespace borvant::bridge {

BridgeServices systemBridgeServices() {
    BridgeServices services;
    services.log = logLine;
    return services;
}

Bridge::Bridge(Settings settings, BridgeServices services)
    : settings_(std::move(settings)), services_(std::move(services)) {}

Bridge::~Bridge() {
    std::shared_ptr<HttpServer> server;
    {
        std::lock_guard lock(handle_->lock);
        server = std::move(handle_->server);
    }
    if (server) (void)server->shutdown(settings_.limits.shutdown);
}

std::string Bridge::start() {
    std::shared_ptr<HttpServer> server;
    {
        std::lock_guard lock(handle_->lock);
        if (handle_->server) return "加速器已在运行中";
        RelayContext relay{settings_, services_.log};
        auto routes = std::make_shared<BridgeRoutes>(std::move(relay), services_.linkStock);
        server = HttpServer::create(settings_, std::move(routes), services_.log);
        handle_->server = server;
    }

    // Serving that ends otherwise than by a shutdown (the port is taken) clears the handle,
    // unless a newer server holds it by then.
    std::weak_ptr<Handle> handle = handle_;
    HttpServer* self = server.get();
    auto log = services_.log;
    server->start([handle, self, log](const Result<void>& ended) {
        if (ended) return;
        log("Bridge server error: " + ended.error());
        if (auto h = handle.lock()) {
            std::lock_guard lock(h->lock);
            if (h->server.get() == self) h->server.reset();
        }
    });

    std::this_thread::sleep_for(settings_.limits.startPause);
    return "加速器启动成功";
}

Result<std::string> Bridge::stop() {
    std::lock_guard lock(handle_->lock);  // held until the shutdown has ended
    if (!handle_->server) return std::string("加速器未运行");
    Result<void> shut = handle_->server->shutdown(settings_.limits.shutdown);
    if (!shut) {
        services_.log("Bridge server shutdown error: " + shut.error());
        return shut.failure();
    }
    handle_->server.reset();
    services_.log("Bridge server stopped");
    return std::string("加速器已停止");
}

bool Bridge::checkStatus() {
    std::shared_ptr<HttpServer> server;
    {
        std::lock_guard lock(handle_->lock);
        server = handle_->server;
    }
    return server && server->answers(settings_.limits.probe);
}

int Bridge::listeningPort() {
    std::shared_ptr<HttpServer> server;
    {
        std::lock_guard lock(handle_->lock);
        server = handle_->server;
    }
    return server ? server->waitUntilListening() : 0;
}

}  // namespace borvant::bridge
