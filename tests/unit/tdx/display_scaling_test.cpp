#include "tdx/display_scaling.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/desktop/compat_layers.h"
#include "platform/files/files.h"
#include "support/temp_folder.h"

namespace borvant::tdx {
namespace {

namespace fs = std::filesystem;

// Records what the entry asks of the store, which holds `stored` for every program; the rest
// are the real services.
struct RecordingStore {
    struct Call {
        std::string exePath;
        std::optional<std::string> layers;
    };
    std::vector<Call> calls;
    std::optional<std::string> stored;
    std::optional<std::string> openError;

    DisplayScalingServices services(int dpi = 96) {
        return {[dpi] { return dpi; }, platform::absolutePath,
                [this](const std::string&) { return stored; },
                [this](const std::string& exe, const std::optional<std::string>& layers)
                    -> Result<void> {
                    if (openError) return fail(*openError);
                    calls.push_back({exe, layers});
                    return {};
                }};
    }
};

TEST(DisplayScaling, SystemDPIFallsBackTo96) {
    const struct {
        int reported;
        int expected;
    } cases[] = {{96, 96}, {144, 144}, {191, 191}, {192, 192}, {0, 96}, {-1, 96}};
    for (auto c : cases) {
        RecordingStore store;
        EXPECT_EQ(getSystemDPI(store.services(c.reported)), c.expected) << c.reported;
    }
}

TEST(DisplayScaling, TheDisplayLayersAreMergedIntoTheUsersOwn) {
    const std::optional<std::string> none;
    const struct {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> added;    // after a preset that writes the entry
        std::optional<std::string> removed;  // after 经典字体
    } cases[] = {
        {"no entry", none, "~ GDIDPISCALING DPIUNAWARE", none},
        {"empty", "", "~ GDIDPISCALING DPIUNAWARE", none},
        {"blanks only", "  \t ", "~ GDIDPISCALING DPIUNAWARE", none},
        {"only the tilde", "~", "~ GDIDPISCALING DPIUNAWARE", none},
        {"ours alone", "~ GDIDPISCALING DPIUNAWARE", "~ GDIDPISCALING DPIUNAWARE", none},
        {"the user's, order kept", "~ RUNASADMIN WIN7RTM", "~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE",
         "~ RUNASADMIN WIN7RTM"},
        {"ours among the user's", "~ RUNASADMIN GDIDPISCALING WIN7RTM DPIUNAWARE",
         "~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE", "~ RUNASADMIN WIN7RTM"},
        {"ours in another letter case", "~ gdiDpiScaling RUNASADMIN dpiunaware",
         "~ RUNASADMIN GDIDPISCALING DPIUNAWARE", "~ RUNASADMIN"},
        {"ours twice", "~ DPIUNAWARE GDIDPISCALING DPIUNAWARE", "~ GDIDPISCALING DPIUNAWARE", none},
        {"the user's twice", "~ WIN7RTM WIN7RTM", "~ WIN7RTM WIN7RTM GDIDPISCALING DPIUNAWARE",
         "~ WIN7RTM WIN7RTM"},
        {"one of ours only", "~ DPIUNAWARE", "~ GDIDPISCALING DPIUNAWARE", none},
        {"no tilde", "RUNASADMIN", "~ RUNASADMIN GDIDPISCALING DPIUNAWARE", "RUNASADMIN"},
        {"no tilde, ours only", "GDIDPISCALING DPIUNAWARE", "~ GDIDPISCALING DPIUNAWARE", none},
        {"tilde without its space", "~RUNASADMIN DPIUNAWARE", "~ RUNASADMIN GDIDPISCALING DPIUNAWARE",
         "~ RUNASADMIN"},
        {"extra blanks", "  ~   RUNASADMIN\tWIN7RTM  ", "~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE",
         "~ RUNASADMIN WIN7RTM"},
        {"a name that only begins like ours", "~ DPIUNAWAREX GDIDPISCALING2",
         "~ DPIUNAWAREX GDIDPISCALING2 GDIDPISCALING DPIUNAWARE", "~ DPIUNAWAREX GDIDPISCALING2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mergeDisplayLayers(c.stored, true), c.added) << c.what;
        EXPECT_EQ(mergeDisplayLayers(c.stored, false), c.removed) << c.what;
        // Applying a preset twice, or 经典字体 twice, changes nothing the second time.
        EXPECT_EQ(mergeDisplayLayers(mergeDisplayLayers(c.stored, true), true), c.added) << c.what;
        EXPECT_EQ(mergeDisplayLayers(mergeDisplayLayers(c.stored, false), false), c.removed) << c.what;
    }
}

TEST(DisplayScaling, TheEntryIsWrittenFromWhatIsStored) {
    RecordingStore store;
    store.stored = "~ RUNASADMIN WIN7RTM";
    ASSERT_TRUE(setDPIAwareRegistry("/opt/tdx/TdxW.exe", false, store.services()).ok());
    ASSERT_TRUE(setDPIAwareRegistry("/opt/tdx/TdxW.exe", true, store.services()).ok());
    ASSERT_EQ(store.calls.size(), 2u);
    EXPECT_EQ(store.calls[0].layers, "~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE");
    EXPECT_EQ(store.calls[1].layers, "~ RUNASADMIN WIN7RTM");
}

TEST(DisplayScaling, UpdateRegistryTargetsTdxInTheParentOfTheToolFolder) {
    std::string cwd = fs::current_path().string();
    const struct {
        std::string toolDir;
        std::string exe;
    } cases[] = {
        {"/opt/tdx/Borvant工具", "/opt/tdx/TdxW.exe"},
        {"/opt/tdx/Borvant工具/", "/opt/tdx/TdxW.exe"},
        {"/opt/tdx/./Tools/../Tools", "/opt/tdx/TdxW.exe"},
        {"/", "/TdxW.exe"},
        {"Tools", cwd + "/TdxW.exe"},
        {".", fs::path(cwd).parent_path().string() + "/TdxW.exe"},
    };
    for (const auto& c : cases) {
        for (bool remove : {false, true}) {
            RecordingStore store;
            ASSERT_TRUE(updateRegistry(c.toolDir, remove, store.services()).ok());
            ASSERT_EQ(store.calls.size(), 1u);
            EXPECT_EQ(store.calls[0].exePath, c.exe) << c.toolDir;
            if (remove) {
                EXPECT_EQ(store.calls[0].layers, std::nullopt);
            } else {
                EXPECT_EQ(store.calls[0].layers, "~ GDIDPISCALING DPIUNAWARE");
            }
        }
    }
}

TEST(DisplayScaling, OnlyAStoreThatCannotBeOpenedIsAnError) {
    RecordingStore store;
    store.openError = "Access is denied.";
    auto result = setDPIAwareRegistry("/opt/tdx/TdxW.exe", false, store.services());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Access is denied.");
    result = updateRegistry("/opt/tdx/Tools", true, store.services());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Access is denied.");
}

// The real per-user store under a private XDG config folder.
class CompatibilityStore : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) savedConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    void TearDown() override {
        if (savedConfig_) ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    testing_support::TempFolder folder_;
    std::string root_ = folder_.text();
    std::optional<std::string> savedConfig_;
};

TEST_F(CompatibilityStore, WriteMergeAndDelete) {
    const std::string exe = "/opt/tdx/TdxW.exe";
    const std::string other = "/opt/other tdx/TdxW.exe";
    ASSERT_TRUE(platform::setCompatibilityLayers(other, "~ RUNASADMIN").ok());
    ASSERT_TRUE(platform::setCompatibilityLayers(exe, "~ RUNASADMIN WIN7RTM").ok());

    ASSERT_TRUE(setDPIAwareRegistry(exe, false, systemDisplayScalingServices()).ok());
    EXPECT_EQ(platform::compatibilityLayers(exe), "~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE");
    ASSERT_TRUE(setDPIAwareRegistry(exe, false, systemDisplayScalingServices()).ok());
    EXPECT_EQ(platform::compatibilityLayers(exe), "~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE");
    ASSERT_TRUE(updateRegistry("/opt/tdx/Tools", true, systemDisplayScalingServices()).ok());
    EXPECT_EQ(platform::compatibilityLayers(exe), "~ RUNASADMIN WIN7RTM");

    ASSERT_TRUE(platform::setCompatibilityLayers(exe, "~ GDIDPISCALING DPIUNAWARE").ok());
    ASSERT_TRUE(updateRegistry("/opt/tdx/Tools", true, systemDisplayScalingServices()).ok());
    EXPECT_EQ(platform::compatibilityLayers(exe), std::nullopt);
    ASSERT_TRUE(setDPIAwareRegistry(exe, true, systemDisplayScalingServices()).ok());  // already gone: still success
    EXPECT_EQ(platform::compatibilityLayers(exe), std::nullopt);
    EXPECT_EQ(platform::compatibilityLayers(other), "~ RUNASADMIN");
}

TEST_F(CompatibilityStore, AStoreThatCannotBeCreatedIsReported) {
    std::ofstream(root_ + "/borvant") << "a file where the folder belongs";
    auto result = setDPIAwareRegistry("/opt/tdx/TdxW.exe", false, systemDisplayScalingServices());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(root_ + "/borvant"), std::string::npos) << result.error();
}

// A private X server, so that changing its resources cannot disturb other tests' windows;
// -noreset keeps the resources when the last client leaves.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                     "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        // The pipe stays open while the server runs: it fails when it cannot write all of it.
        readEnd_ = fds[0];
        ssize_t n = ::read(readEnd_, buffer, sizeof buffer - 1);
        if (n > 0) name_ = ":" + std::to_string(std::atoi(buffer));
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (readEnd_ >= 0) ::close(readEnd_);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    std::string name_;
};

void publishResources(const std::string& display, const std::string& resources) {
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr) << display;
    XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XCloseDisplay(x);
}

TEST(DisplayScaling, SystemDPIFollowsTheDesktopsXftDpi) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb could not be started";
    std::optional<std::string> savedDisplay;
    if (const char* d = std::getenv("DISPLAY")) savedDisplay = d;

    ::setenv("DISPLAY", display.name().c_str(), 1);
    EXPECT_EQ(getSystemDPI(systemDisplayScalingServices()), 96);  // no resources published
    publishResources(display.name(), "Xft.antialias:\t1\nXft.dpi:\t192\n");
    EXPECT_EQ(getSystemDPI(systemDisplayScalingServices()), 192);
    publishResources(display.name(), "Xft.dpi:\t144\n");
    EXPECT_EQ(getSystemDPI(systemDisplayScalingServices()), 144);
    ::setenv("DISPLAY", ":no-such-display", 1);
    EXPECT_EQ(getSystemDPI(systemDisplayScalingServices()), 96);

    if (savedDisplay) ::setenv("DISPLAY", savedDisplay->c_str(), 1);
    else ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace borvant::tdx
