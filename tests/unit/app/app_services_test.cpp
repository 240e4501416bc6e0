// The App works through the services it is given, not through services of its own: a test's
// fake processes are the ones its methods see.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/app.h"
#include "fonts/presets.h"
#include "support/test_app.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;

// A Tdx directory with the tool in its Borvant工具 folder; no real Tdx runs from it.
struct TdxTree {
    TdxTree() {
        fs::create_directories(tool);
        fs::create_directories(tdx / "T0002");
        std::ofstream(tdx / "TdxW.exe") << "MZ";
    }
    ~TdxTree() { fs::remove_all(root); }
    fs::path root = fs::temp_directory_path() / ("borvant-app-services-" + std::to_string(::getpid()));
    fs::path tdx = root / "tdx";
    fs::path tool = tdx / "Borvant工具";
};

// Services whose process list shows one TdxW.exe of the tree's Tdx, with id 42.
SystemServices servicesWithTdxRunning(const TdxTree& tree, std::vector<platform::ProcessId>& ended) {
    SystemServices services = systemServices(tree.tool.string());
    auto snapshot = [] { return std::vector<platform::RunningProcess>{{42, "TdxW.exe"}}; };
    auto imagePath = [exe = (tree.tdx / "TdxW.exe").string()](platform::ProcessId) -> Result<std::string> { return exe; };
    services.tdx.processSnapshot = snapshot;
    services.tdx.getProcessPath = imagePath;
    services.tdx.terminateProcess = [&ended](platform::ProcessId id) {
        ended.push_back(id);
        return true;
    };
    services.processes.snapshot = snapshot;
    services.processes.imagePath = imagePath;
    return services;
}

TEST(AppServices, ClosingTdxEndsTheProcessTheGivenServicesList) {
    TdxTree tree;
    std::vector<platform::ProcessId> ended;
    App& app = testing_support::newTestApp(testing_support::testAppSettings(tree.tool.string()),
                                           servicesWithTdxRunning(tree, ended));
    auto reply = app.methodTable().call("CloseTdx", nlohmann::json::array());
    EXPECT_EQ(reply.value, "已成功退出 1 个通达信进程");
    EXPECT_EQ(ended, std::vector<platform::ProcessId>{42});
}

TEST(AppServices, ARestoreIntoATdxTheGivenServicesSeeRunningAsksFirst) {
    TdxTree tree;
    std::vector<platform::ProcessId> ended;
    App& app = testing_support::newTestApp(testing_support::testAppSettings(tree.tool.string()),
                                           servicesWithTdxRunning(tree, ended));
    auto table = app.methodTable();
    for (const char* method : {"PerformRestore", "UndoLastRestore"}) {
        nlohmann::json args = std::string(method) == "PerformRestore"
                                  ? nlohmann::json::array({(tree.root / "backup").string(), tree.tdx.string(),
                                                           nlohmann::json::array({"T0002/"})})
                                  : nlohmann::json::array({tree.tdx.string()});
        auto reply = table.call(method, args);
        ASSERT_FALSE(reply.error.has_value()) << method << ": " << *reply.error;
        EXPECT_EQ(reply.value.value("tdxRunning", false), true) << method << ": " << reply.value;
    }
    EXPECT_TRUE(ended.empty());
}

// The preset asks first when the given services see this tool's Tdx running; the font is
// faked as installed so that nothing else stops the preset before the question.
TEST(AppServices, APresetWhileTheGivenServicesSeeTdxRunningAsksFirst) {
    TdxTree tree;
    std::vector<platform::ProcessId> ended;
    SystemServices services = servicesWithTdxRunning(tree, ended);
    services.fontPreset.tdxDataPath = [t0002 = (tree.tdx / "T0002").string()]() -> Result<std::string> {
        return t0002;
    };
    services.fontPreset.fontInstalled = [](const std::string&) { return true; };
    App& app = testing_support::newTestApp(testing_support::testAppSettings(tree.tool.string()), services);
    auto reply = app.methodTable().call("SetFont", nlohmann::json::array({fonts::harmonyPreset}));
    ASSERT_FALSE(reply.error.has_value()) << *reply.error;
    EXPECT_EQ(reply.value.value("tdxRunning", false), true) << reply.value;
    EXPECT_FALSE(fs::exists(tree.tdx / "T0002" / "user.ini"));
}

}  // namespace
}  // namespace borvant
