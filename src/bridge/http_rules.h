#pragma once
// The rules of HTTP that the bridge's server, its reply queue and its relay share, each
// decided here once.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "bridge/http_message.h"

namespace borvant::bridge {

// An answer that carries no body, whatever its fields say: the answer to a HEAD request, and
// every 1xx, 204 and 304.
bool isBodyless(int status, bool toHeadRequest);

// The Content-Length lines among some fields.
struct ContentLength {
    std::size_t lines = 0;              // how many there are
    std::optional<std::uint64_t> size;  // when every one gives the same decimal number (18 digits at most)
};

ContentLength contentLength(const Fields& fields);

}  // namespace borvant::bridge
