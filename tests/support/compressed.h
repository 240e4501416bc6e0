#pragma once
// Bodies coded as origins send them, for the tests of the relay's decoding.
#include <string>
#include <string_view>

#include <zlib.h>

namespace borvant::testing_support {

// `text` deflated with windowBits as deflateInit2 takes them: 16 + MAX_WBITS gzip, MAX_WBITS
// zlib, -MAX_WBITS raw deflate.
inline std::string compressed(std::string_view text, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(text.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = uInt(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace borvant::testing_support
