#include "platform/log.h"

#include <gtest/gtest.h>

#include <regex>

namespace borvant {
namespace {

TEST(DiagnosticLog, OneLineWithLocalTimePrefix) {
    testing::internal::CaptureStderr();
    logLine("Bridge server error: test");
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(
        out, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Bridge server error: test\n)")))
        << out;
}

}  // namespace
}  // namespace borvant
