// The one length the relay hands on with an origin's answer: the origin's own when its lines
// give one size, none when they disagree, are malformed or no longer describe the body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/relayed_fields.h"

namespace borvant::bridge::testing {
namespace {

TEST(RelayedFields, PassOnOneContentLengthOnlyWhenTheOriginGivesOneSize) {
    struct Case {
        const char* what;
        platform::HttpFields fields;
        bool decoded;
        std::vector<std::string> lengths;  // the relayed Content-Length values
    };
    const std::vector<Case> cases = {
        {"none", {{"Content-Type", "text/plain"}}, false, {}},
        {"one", {{"Content-Length", "12"}}, false, {"12"}},
        {"as the origin wrote it", {{"content-length", "0012"}}, false, {"0012"}},
        {"twice the same", {{"Content-Length", "5"}, {"Content-Length", "5"}}, false, {"5"}},
        {"twice, different", {{"Content-Length", "5"}, {"Content-Length", "6"}}, false, {}},
        {"the same size written differently", {{"Content-Length", "5"}, {"Content-Length", "05"}}, false, {}},
        {"not a number", {{"Content-Length", "5x"}}, false, {}},
        {"a list", {{"Content-Length", "5, 5"}}, false, {}},
        {"nineteen digits", {{"Content-Length", "1000000000000000000"}}, false, {}},
        {"beside a transfer coding", {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}, false, {}},
        {"of a body handed on decompressed", {{"Content-Length", "5"}, {"Content-Encoding", "gzip"}}, true, {}},
    };
    for (const Case& c : cases) {
        platform::HttpResponseHead head;
        head.status = 200;
        head.fields = c.fields;
        head.decoded = c.decoded;
        auto relayed = relayedFields({}, head);
        ASSERT_TRUE(relayed.ok()) << c.what;
        std::vector<std::string> lengths;
        for (const Field& f : relayed.value())
            if (sameFieldName(f.name, "Content-Length")) lengths.push_back(f.value);
        EXPECT_EQ(lengths, c.lengths) << c.what;
    }
}

}  // namespace
}  // namespace borvant::bridge::testing
