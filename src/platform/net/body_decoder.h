#pragma once
// The content coding of a relayed body, decoded by the relay itself piece by piece, so that
// a receiver that holds on gets the same piece again and memory stays flat however far the
// body expands (a small compressed answer may decode to gigabytes). Both outgoing clients
// ask only for the codings decoded here; any other is relayed as sent.
#include <cstddef>
#include <optional>
#include <string_view>

#include <zlib.h>

#include "platform/net/http_get.h"

namespace borvant::platform {

// What the relay asks origins for.
inline constexpr std::string_view acceptedCodings = "gzip, deflate";

// "gzip" or "deflate" as the answer's one content coding.
bool decodableCoding(const HttpFields& fields);

class BodyDecoder {
public:
    BodyDecoder();
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // The next coded bytes; they must stay in place until next() has used them up.
    void give(std::string_view in);
    // The next decoded piece of what was given; empty once it is used up. No value: the body
    // is not what its coding says.
    std::optional<std::string_view> next();
    // Bytes of the last give() not yet used.
    std::size_t unused() const { return zs_.avail_in; }
    // The coded stream has reached its own end: a positive fact that the body is whole, if
    // nothing follows (anything but a next gzip member makes next() refuse the body).
    bool complete() const { return ended_; }

private:
    z_stream zs_{};
    std::string_view in_;
    char out_[64 * 1024];
    bool started_ = false;
    bool gzip_ = false;         // by its first byte
    bool raw_ = false;
    bool producedAny_ = false;
    bool ended_ = false;
    bool memberEnded_ = false;  // a gzip member before this one
    bool outputFull_ = false;   // the last inflate filled out_: it may hold more
};

}  // namespace borvant::platform
