#include "fonts/resolution.h"

#include <gtest/gtest.h>

namespace borvant::fonts {
namespace {

platform::Screen screen(int width, int height, double scale, bool primary = true) {
    platform::Screen s;
    s.width = width;
    s.height = height;
    s.scale = scale;
    s.primary = primary;
    return s;
}

TEST(Resolution, Table) {
    const std::string tip = " (高清屏，建议选 ***黑体)";
    const struct {
        platform::Screen screen;
        const char* rendering;
        const char* physical;
        bool tip;
    } cases[] = {
        {screen(1920, 1080, 1.25), "1536 * 864", "1920 * 1080", false},
        {screen(1920, 1080, 1.0), "1920 * 1080", "1920 * 1080", false},
        {screen(2560, 1440, 1.0), "2560 * 1440", "2560 * 1440", false},
        {screen(3840, 2160, 2.0), "1920 * 1080", "3840 * 2160", true},
        {screen(3840, 2160, 1.5), "2560 * 1440", "3840 * 2160", true},
        {screen(4096, 2159, 1.0), "4096 * 2159", "4096 * 2159", false},
        {screen(5120, 2880, 1.75), "2925 * 1645", "5120 * 2880", true},
    };
    for (const auto& c : cases) {
        auto result = describeResolution({c.screen});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->at("rendering"), c.rendering);
        EXPECT_EQ(result->at("physical"), c.physical);
        if (c.tip) {
            EXPECT_EQ(result->at("tip"), tip);
        } else {
            EXPECT_EQ(result->count("tip"), 0u) << c.physical;
        }
    }
}

TEST(Resolution, FirstScreenOfTheListEvenWhenNotPrimary) {
    auto result = describeResolution({screen(1280, 1024, 1.0, false), screen(3840, 2160, 2.0, true)});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->at("physical"), "1280 * 1024");
    EXPECT_FALSE(describeResolution({}));
}

}  // namespace
}  // namespace borvant::fonts
