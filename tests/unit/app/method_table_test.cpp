// The adapter between the page's JSON calls and ordinary C++ functions.
#include "shell/method_table.h"

#include <gtest/gtest.h>

namespace borvant::shell {
namespace {

TEST(MethodTable, BindsArgumentsAndResults) {
    MethodTable table;
    table.add("Join", bindMethod([](std::string a, int b, std::vector<std::string> c) {
                  return a + std::to_string(b) + std::to_string(c.size());
              }));
    table.add("Nothing", bindMethod([] {}));
    table.add("Fails", bindMethod([]() -> Result<std::string> { return fail("更新 user.ini 失败: x"); }));
    table.add("Done", bindMethod([]() -> Result<void> { return {}; }));
    table.add("Throws", bindMethod([]() -> int { throw std::runtime_error("boom"); }));

    struct Case {
        const char* method;
        nlohmann::json args;
        nlohmann::json value;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"Join", {"x", 7, {"a", "b"}}, "x72", std::nullopt},
        {"Join", {"x", "7", {"a"}}, nullptr, "参数类型不正确"},
        {"Join", {"x"}, nullptr, "参数个数不正确"},
        {"Nothing", nlohmann::json::array(), nullptr, std::nullopt},
        {"Fails", nlohmann::json::array(), nullptr, "更新 user.ini 失败: x"},
        {"Done", nlohmann::json::array(), nullptr, std::nullopt},
        {"Throws", nlohmann::json::array(), nullptr, "boom"},
        {"Missing", nlohmann::json::array(), nullptr, "未知方法: Missing"},
    };
    for (const auto& c : cases) {
        auto reply = table.call(c.method, c.args);
        EXPECT_EQ(reply.value, c.value) << c.method << " " << c.args;
        EXPECT_EQ(reply.error, c.error) << c.method << " " << c.args;
    }
}

}  // namespace
}  // namespace borvant::shell
