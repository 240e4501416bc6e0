#include "platform/body_decoder.h"

#include <string>

#include "platform/http_text.h"

namespace borvant::platform {

bool decodableCoding(const HttpFields& fields) {
    int codings = 0;
    bool known = false;
    for (const HttpField& f : fields) {
        if (!sameName(f.name, "Content-Encoding")) continue;
        ++codings;
        std::string v = trimmed(f.value);
        known = sameName(v, "gzip") || sameName(v, "x-gzip") || sameName(v, "deflate");
    }
    return codings == 1 && known;
}

BodyDecoder::BodyDecoder() { inflateInit2(&zs_, 32 + MAX_WBITS); }  // gzip or zlib, by their header

BodyDecoder::~BodyDecoder() { inflateEnd(&zs_); }

void BodyDecoder::give(std::string_view in) {
    in_ = in;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = uInt(in.size());
}

std::optional<std::string_view> BodyDecoder::next() {
    while (zs_.avail_in > 0 && !ended_) {
        zs_.next_out = reinterpret_cast<Bytef*>(out_);
        zs_.avail_out = sizeof out_;
        int rc = inflate(&zs_, Z_NO_FLUSH);
        if (rc == Z_DATA_ERROR && !producedAny_ && !raw_) {
            // Some servers send "deflate" without its zlib wrapper.
            raw_ = true;
            inflateEnd(&zs_);
            zs_ = {};
            inflateInit2(&zs_, -MAX_WBITS);
            give(in_);
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
        if (rc == Z_STREAM_END) ended_ = true;
        std::size_t n = sizeof out_ - zs_.avail_out;
        if (n > 0) {
            producedAny_ = true;
            return std::string_view(out_, n);
        }
        if (rc == Z_BUF_ERROR) break;
    }
    return std::string_view();
}

}  // namespace borvant::platform
