#include "bridge/routes.h"

#include "bridge/address.h"

namespace borvant::bridge {

namespace {

enum class Route { Status, Link, Api, ApiWithoutSlash, NotFound, BadRequest };

Route routeOf(const Request& request) {
    // The query is cut off before decoding, so a '?' that comes out of decoding cannot end the
    // path early.
    auto path = decodePath(std::string_view(request.target).substr(0, request.target.find('?')));
    if (!path) return Route::BadRequest;
    if (*path == "/status") return Route::Status;
    if (*path == "/link") return Route::Link;
    if (*path == "/api") return Route::ApiWithoutSlash;
    // The closing slash matters: "/api/" itself matches, while "/apix" falls through to NotFound.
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
    // The query moves along with its '?', so /api?x=1 is sent to /api/?x=1.
    if (std::size_t q = request.target.find('?'); q != std::string::npos) location += request.target.substr(q);
    return Reply{301,
                 {{"Location", location}, {"Content-Type", "text/html; charset=utf-8"}},
                 "<a href=\"/api/\">Moved Permanently</a>.\n\n"};
}

Reply statusReply(const Settings& settings) {
    return Reply{200,
                 {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "application/json"}},
                 "{\"ok\":true,\"version\":\"" + settings.version + "\"}"};
}

// No stock code is this long, surrounding white space and all. A longer one is kept only as its
// start, with "…" after it so that it stays what it was, a code that is not valid: links
// waiting their turn then hold a few hundred bytes each, not a request's whole head.
constexpr std::size_t longestKeptCode = 256;

std::string keptCode(std::string code) {
    if (code.size() <= longestKeptCode) return code;
    code.resize(longestKeptCode);
    return code + "…";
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
        links.start(keptCode(std::move(code)));
        reply.body = "ok";
    }
    return reply;
}

}  // namespace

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

void BridgeRoutes::answerLater(const Request& request, std::shared_ptr<ReplyWriter> writer,
                               platform::HttpExchanges& exchanges) {
    relay(relay_, request, std::move(writer), exchanges);
}

}  // namespace borvant::bridge
