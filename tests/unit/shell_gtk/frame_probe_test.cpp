// Frames of other origins inside the real WebKitGTK page cannot call the application.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "process_helpers.h"

namespace borvant::testing {
namespace {

using namespace std::chrono_literals;

TEST(ForeignFrames, CannotCallAnyMethodWhileThePageCanAndSizeTheWindow) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    WindowManager manager(display);  // frames the window, so outer and content sizes differ
    PrivateSession session;
    std::string output = session.runtimeFolder() + "/probe.json";
    pid_t probe = startProgram(FRAME_PROBE, session.environment(), output);
    auto status = waitForExit(probe, 90s);
    if (!status) killProgram(probe);
    ASSERT_EQ(status, 0);

    auto result = nlohmann::json::parse(readFile(output));
    EXPECT_EQ(result.at("pageReady"), true) << "the page's own call came through";
    EXPECT_EQ(result.at("probeCalls"), 0) << result.dump();
    auto frames = result.at("frames");
    ASSERT_EQ(frames.size(), 2u) << result.dump();
    for (const auto& tried : frames) {
        // The message handler is visible in every frame, so the frames really posted to it.
        EXPECT_EQ(tried.at(0), "handler visible");
        EXPECT_EQ(tried.at(1), "parent host: SecurityError");
        EXPECT_EQ(tried.at(2), "own host: undefined");
    }
    // The window's outer size, frame and title bar included: as created, and as set.
    EXPECT_EQ(result.at("sizes"), nlohmann::json::parse("[[820, 525], [1240, 710]]"));
    XCloseDisplay(display);
}

}  // namespace
}  // namespace borvant::testing
