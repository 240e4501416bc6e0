#pragma once
// The text rules of the Windows exchange (http_exchange_win.cpp): what it makes of a proxy
// variable and of WinHTTP's raw header lines, and the two facts of the head it keeps itself.
// Plain text, so that both targets build and test them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_get.h"

namespace borvant::platform {

// "http://host:port/" as WinHTTP names a proxy: "host:port".
std::string winHttpProxyName(std::string_view proxy);

// The header lines of WinHTTP's raw head (status line first, CRLF between lines), each name
// and value trimmed; a line without a colon is passed over.
HttpFields parseRawHeaders(std::string_view raw);

// The body's length as its head declares it: the Content-Length of an answer without a
// transfer coding, when it is one number (repeated lines must agree). WinHTTP ends a read with
// nothing both at that length and when the origin closed short of it (Wine's at least), so
// the exchange keeps the count itself.
std::optional<std::uint64_t> declaredLength(const HttpFields& fields);

// "close" among the answer's Connection lines: the origin ends the connection after this
// answer. WinHTTP (Wine's at least) looks only at the first such line, and only for a whole
// value "close"; otherwise it keeps the connection for the next request, holding the origin's
// socket open until its own idle time-out.
bool asksToClose(const HttpFields& fields);

}  // namespace borvant::platform
