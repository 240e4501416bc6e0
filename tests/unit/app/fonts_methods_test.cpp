// The fonts methods as the page calls them through the App's table.
#include <gtest/gtest.h>

#include "app/app.h"
#include "support/test_app.h"

namespace borvant {
namespace {

// A restore may be replacing user.ini and the header files: a preset asked for meanwhile is
// refused with its own text and touches nothing, and goes ahead once the work has ended.
TEST(FontsMethods, APresetWaitsWhileABackupOrRestoreRuns) {
    App& app = testing_support::newTestApp();
    auto table = app.methodTable();
    {
        auto hold = app.work().take();
        ASSERT_TRUE(hold.ok());
        auto reply = table.call("SetFont", nlohmann::json::array({"微软雅黑"}));
        EXPECT_EQ(reply.error, std::optional<std::string>("备份或恢复正在进行，请等待其完成后再设置字体"));
    }
    // The tests' tool folder is no Tdx installation: the preset now gets as far as saying so.
    auto reply = table.call("SetFont", nlohmann::json::array({"微软雅黑"}));
    ASSERT_TRUE(reply.error.has_value());
    EXPECT_NE(*reply.error, "备份或恢复正在进行，请等待其完成后再设置字体");
}

}  // namespace
}  // namespace borvant
