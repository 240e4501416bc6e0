#include "platform/net/body_decoder.h"

#include <string>

#include "platform/net/http_text.h"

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
    if (!started_ && !in.empty()) {
        started_ = true;
        gzip_ = in.front() == '\x1f';  // no zlib or raw deflate stream can begin so
    }
    in_ = in;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = uInt(in.size());
}

std::optional<std::string_view> BodyDecoder::next() {
    for (;;) {
        if (ended_ && zs_.avail_in > 0) {
            // A gzip body may be several members one after another (as `cat a.gz b.gz` makes
            // one); after any other coding's end, or after a member, nothing else may follow.
            // Its header's next bytes, perhaps in a later piece, zlib checks itself.
            if (!gzip_ || raw_ || *zs_.next_in != 0x1f) return std::nullopt;
            inflateReset(&zs_);
            ended_ = false;
            memberEnded_ = true;
        }
        // With nothing left to read, inflate may still hold output that did not fit the last
        // time (raw deflate has no trailer that would make it go on).
        if (ended_ || (zs_.avail_in == 0 && !outputFull_)) return std::string_view();
        zs_.next_out = reinterpret_cast<Bytef*>(out_);
        zs_.avail_out = sizeof out_;
        int rc = inflate(&zs_, Z_NO_FLUSH);
        outputFull_ = zs_.avail_out == 0;
        if (rc == Z_DATA_ERROR && !producedAny_ && !raw_ && !memberEnded_) {
            // Some servers send "deflate" without its zlib wrapper.
            raw_ = true;
            inflateEnd(&zs_);
            zs_ = {};
            inflateInit2(&zs_, -MAX_WBITS);
            give(in_);
            outputFull_ = false;
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
        if (rc == Z_STREAM_END) ended_ = true;
        std::size_t n = sizeof out_ - zs_.avail_out;
        if (n > 0) {
            producedAny_ = true;
            return std::string_view(out_, n);
        }
        if (rc == Z_BUF_ERROR) return std::string_view();
    }
}

}  // namespace borvant::platform
