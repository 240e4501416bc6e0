#pragma once
// The /api/ route: fetches an address of an allowed site for an allowed page and relays the
// answer, streamed, with permissive cross-origin headers and without the headers that forbid
// showing it in a frame.
#include <functional>
#include <memory>
#include <string_view>

#include "bridge/http_message.h"
#include "bridge/settings.h"
#include "platform/http_client.h"

namespace borvant::bridge {

struct RelayContext {
    Settings settings;
    std::function<std::unique_ptr<platform::HttpClient>()> makeClient;
    std::function<void(std::string_view)> log;
};

// Blocks for the exchange: at most the exchange limit from the moment the relay runs, and
// never past the answer's write limit.
void bridgeHandler(const RelayContext& context, const Request& request, ReplyWriter& writer);

// Text of the error answers: {"error":"<what>"} and a line feed, as plain text.
Reply errorReply(int status, std::string_view what, Fields fields = {});

}  // namespace borvant::bridge
