#include "bridge/routes.h"

#include "bridge/address.h"

namespace borvant::bridge {

namespace {

enum class Route { Status, Link, Api, ApiWithoutSlash, NotFound, BadRequest };

// The path of the request address, its escapes decoded.
std::optional<std::string> requestPath(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded.push_back(path[i]);
            continue;
        }
        if (i + 2 >= path.size()) return std::nullopt;
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        int hi = hex(path[i + 1]), lo = hex(path[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        decoded.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return decoded;
}

Route routeOf(const Request& request) {
    auto path = requestPath(request.target);
    if (!path) return Route::BadRequest;
    if (*path == "/status") return Route::Status;
    if (*path == "/link") return Route::Link;
    if (*path == "/api") return Route::ApiWithoutSlash;
    if (path->rfind("/api/", 0) == 0) return Route::Api;
    return Route::NotFound;
}

Reply plainText(int status, std::string body) {
    return Reply{status,
                 {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
                 std::move(body)};
}

Reply redirectToApiSubtree(const Request& request) {
    std::string location = "/api/";
    if (std::size_t q = request.target.find('?'); q != std::string::npos) location += request.target.substr(q);
    return Reply{301,
                 {{"Location", location}, {"Content-Type", "text/html; charset=utf-8"}},
                 "<a href=\"/api/\">Moved Permanently</a>.\n\n"};
}

}  // namespace

Reply statusReply(const Settings& settings) {
    return Reply{200,
                 {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "application/json"}},
                 "{\"ok\":true,\"version\":\"" + settings.version + "\"}"};
}

Reply linkReply(const Request& request, LinkTasks& links) {
    Reply reply{200,
                {{"Access-Control-Allow-Origin", "*"},
                 {"Access-Control-Allow-Private-Network", "true"},
                 {"Content-Type", "text/plain; charset=utf-8"}},
                "missing code"};
    std::string_view target = request.target;
    std::size_t q = target.find('?');
    std::string code = q == std::string_view::npos ? "" : firstValue(parseFormFields(target.substr(q + 1)), "code");
    if (!code.empty()) {
        links.start(std::move(code));
        reply.body = "ok";
    }
    return reply;
}

std::optional<Reply> BridgeRoutes::answerAtOnce(const Request& request) {
    switch (routeOf(request)) {
    case Route::Status: return statusReply(relay_.settings);
    case Route::Link: return linkReply(request, links_);
    case Route::ApiWithoutSlash: return redirectToApiSubtree(request);
    case Route::NotFound: return plainText(404, "404 page not found\n");
    case Route::BadRequest: return plainText(400, "400 Bad Request");
    case Route::Api: return std::nullopt;
    }
    return std::nullopt;
}

void BridgeRoutes::answerOnWorker(const Request& request, ReplyWriter& writer) {
    bridgeHandler(relay_, request, writer);
}

}  // namespace borvant::bridge
