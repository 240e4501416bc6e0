// The relay's own decoding of gzip and deflate bodies, given in pieces of many sizes: from one
// byte at a time (a gzip member's header split between reads) to the whole body at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <zlib.h>

#include "platform/net/body_decoder.h"
#include "support/compressed.h"

namespace borvant::platform {
namespace {

using testing_support::compressed;


std::string gzip(std::string_view text) { return compressed(text, 16 + MAX_WBITS); }
std::string zlib(std::string_view text) { return compressed(text, MAX_WBITS); }
std::string raw(std::string_view text) { return compressed(text, -MAX_WBITS); }

enum class Outcome { whole, cut, refused };

const char* named(Outcome o) { return o == Outcome::whole ? "whole" : o == Outcome::cut ? "cut" : "refused"; }

struct Decoded {
    Outcome outcome;
    std::string text;
};

// As the exchanges use the decoder: each piece given, then decoded until nothing is left of it.
// The first piece holds at least two bytes: raw deflate is told from zlib by the first piece's
// header check, and a body whose first read brings a single byte is not told apart.
Decoded decodeInPieces(std::string_view coded, std::size_t pieceSize) {
    BodyDecoder decoder;
    Decoded out{Outcome::cut, {}};
    for (std::size_t at = 0; at < coded.size();) {
        std::size_t size = at == 0 ? std::max<std::size_t>(pieceSize, 2) : pieceSize;
        decoder.give(coded.substr(at, size));
        at += size;
        for (;;) {
            auto piece = decoder.next();
            if (!piece) return {Outcome::refused, out.text};
            if (piece->empty()) break;
            out.text += *piece;
        }
        EXPECT_EQ(decoder.unused(), 0u) << "at " << at;
    }
    if (decoder.complete()) out.outcome = Outcome::whole;
    return out;
}

TEST(BodyDecoder, DecodesWholeBodiesAndRefusesOrCutsAnyOtherInEveryPieceSize) {
    const std::string a(70000, 'a');
    std::string b;
    for (int i = 0; i < 5000; ++i) b += "600000,浦发银行," + std::to_string(i) + ";";
    struct Case {
        std::string name;
        std::string coded;
        Outcome outcome;
        std::string text;  // of a whole body
    } cases[] = {
        {"one gzip member", gzip(b), Outcome::whole, b},
        {"two gzip members", gzip(a) + gzip(b), Outcome::whole, a + b},
        {"an empty gzip member, then another", gzip("") + gzip(b), Outcome::whole, b},
        {"three gzip members", gzip(b) + gzip(a) + gzip(b), Outcome::whole, b + a + b},
        {"zlib deflate", zlib(b), Outcome::whole, b},
        {"raw deflate", raw(b), Outcome::whole, b},
        {"gzip, then junk", gzip(b) + "junk", Outcome::refused, ""},
        {"gzip, then zero bytes", gzip(b) + std::string(8, '\0'), Outcome::refused, ""},
        {"gzip, then zlib", gzip(a) + zlib(b), Outcome::refused, ""},
        {"gzip, then the first byte of a member", gzip(b) + "\x1f", Outcome::cut, ""},
        {"gzip, then a member with a wrong second byte", gzip(a) + "\x1f\x8c" + gzip(b).substr(2), Outcome::refused, ""},
        {"gzip cut inside its second member", (gzip(a) + gzip(b)).substr(0, gzip(a).size() + 40), Outcome::cut, ""},
        {"gzip cut short of its trailer", gzip(b).substr(0, gzip(b).size() - 1), Outcome::cut, ""},
        {"zlib, then a gzip member", zlib(a) + gzip(b), Outcome::refused, ""},
        {"zlib, then a byte", zlib(b) + "x", Outcome::refused, ""},
        {"raw deflate, then a gzip member", raw(a) + gzip(b), Outcome::refused, ""},
        {"raw deflate, then a byte", raw(b) + "x", Outcome::refused, ""},
    };
    for (const Case& c : cases)
        for (std::size_t pieceSize : {std::size_t(1), std::size_t(7), std::size_t(4096), std::size_t(65537), c.coded.size()}) {
            Decoded d = decodeInPieces(c.coded, pieceSize);
            EXPECT_STREQ(named(d.outcome), named(c.outcome)) << c.name << ", pieces of " << pieceSize;
            if (c.outcome == Outcome::whole) {
                EXPECT_TRUE(d.text == c.text) << c.name << ", pieces of " << pieceSize;
            }
        }
}

// Raw deflate has no trailer: the end of its input may come while inflate still holds output
// that did not fit the last piece. Sizes around the decoder's 64 KiB of output are the edges.
TEST(BodyDecoder, RawDeflateIsDecodedWholeAtEveryMultipleOfItsOutputPiece) {
    for (std::size_t size : {65535u, 65536u, 65537u, 131072u, 131073u, 196608u, 196609u, 262145u})
        for (const char* coding : {"raw", "zlib", "gzip"}) {
            const std::string text(size, '\0');
            std::string coded = coding[0] == 'r' ? raw(text) : coding[0] == 'z' ? zlib(text) : gzip(text);
            for (std::size_t pieceSize : {std::size_t(1), coded.size()}) {
                Decoded d = decodeInPieces(coded, pieceSize);
                EXPECT_STREQ(named(d.outcome), "whole") << coding << " of " << size << " zero bytes, pieces of " << pieceSize;
                EXPECT_EQ(d.text.size(), size) << coding << " of " << size << " zero bytes, pieces of " << pieceSize;
            }
        }
}

}  // namespace
}  // namespace borvant::platform
