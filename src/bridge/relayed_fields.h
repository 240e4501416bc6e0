#pragma once
// The header lines of a fetched answer as the relay hands them on: without the lines that
// forbid showing it in a frame, without those that describe only the origin's connection,
// without lines no well-behaved origin sends, and with one length that matches the body the
// caller gets.
#include <cstddef>

#include "base/result.h"
#include "bridge/http_message.h"
#include "platform/net/http_get.h"

namespace borvant::bridge {

// The relayed lines together (names, values and their separators) stay within this size.
inline constexpr std::size_t relayedHeadLimit = 64 * 1024;

// The origin's lines over `base` (the accepted request's own headers), then
// Access-Control-Allow-Origin "*". Fails, with a short English reason, when the lines kept
// would exceed relayedHeadLimit or the status is not a final one of three digits.
Result<Fields> relayedFields(const Fields& base, const platform::HttpResponseHead& head);

// A name HTTP allows: one or more token characters (no spaces, controls or separators).
bool isFieldName(std::string_view name);

}  // namespace borvant::bridge
