// What only the Windows build shows: Windows paths with drive roots, names that differ in
// letter case on a file system that ignores it, short 8.3 names, and minimised windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/environment.h"
#include "base/path_text.h"
#include "platform/desktop/message_box.h"
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "tdx/discovery.h"
#include "tdx/installation.h"
#include "tdx/start_close.h"
#include "tdx/stock_link.h"

namespace borvant::tdx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_support::eventually;
using testing_support::pathOf;
using testing_support::textOf;

// A file that does not exist yet reads as an empty string, so callers can poll with this. Binary
// mode keeps line ends as written.
std::string readAll(const std::string& file) {
    std::ifstream in(pathOf(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With folder set, layOut makes a directory of this name; otherwise it copies the fake executable
// there.
struct Entry {
    const char* name;
    bool folder;
};

class TdxOnWindows : public testing::Test {
protected:
    void SetUp() override {
        system = systemTdxServices();
        system.showMessage = [this](const std::string& title, const std::string& text) {
            messages.push_back(title + "|" + text);
        };
        setEnvironment("FAKE_TDX_WINDOW", "visible");
        setEnvironment("FAKE_TDX_WINDOW_DELAY_MS", "0");
    }

    void TearDown() override {
        // Processes go first, because Windows does not delete an executable that is still running.
        // They are found by name alone, whatever folder they run from.
        for (ProcessId id : findProcessIDsByName(system, "TdxW.exe")) system.terminateProcess(id);
        eventually([this] { return findProcessIDsByName(system, "TdxW.exe").empty(); });
        // Deleting can fail for a moment after a process ends, so it is retried until no error is
        // reported.
        eventually([this] {
            std::error_code ec;
            fs::remove_all(pathOf(root), ec);
            return !ec;
        });
        for (const auto& path : driveRootLeftovers) fs::remove_all(pathOf(path));
    }

    // Builds a Tdx directory and returns the tool's folder inside it, the path the tested
    // functions take. copy_file throws if its target exists, so a directory can be laid out only
    // once.
    std::string layOut(const std::string& dir, const std::vector<Entry>& entries) {
        fs::create_directories(pathOf(joinPath({dir, "Borvant工具"})));
        for (const auto& entry : entries) {
            const std::string path = joinPath({dir, entry.name});
            if (entry.folder) fs::create_directories(pathOf(path));
            else fs::copy_file(FAKE_TDX, pathOf(path));
        }
        return joinPath({dir, "Borvant工具"});
    }

    testing_support::TempFolder tempFolder;  // removed in TearDown, once the fakes have ended
    std::string root = cleanPath(tempFolder.text());
    TdxServices system;
    std::vector<std::string> messages;
    std::vector<std::string> driveRootLeftovers;
};

TEST_F(TdxOnWindows, TdxDirectoryTable) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        // The executable may differ in letter case but must be a file, while T0002 must match
        // exactly. A bare existence check would let t0002 pass on a file system that ignores case.
        bool valid;
    };
    const Case cases[] = {
        {"TdxW.exe and T0002", {{"TdxW.exe", false}, {"T0002", true}}, true},
        {"executable in other letter case", {{"tdxw.EXE", false}, {"T0002", true}}, true},
        {"a folder named TdxW.exe", {{"TdxW.exe", true}, {"T0002", true}}, false},
        {"t0002 in lower case", {{"TdxW.exe", false}, {"t0002", true}}, false},
        {"no T0002", {{"TdxW.exe", false}}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string dir = joinPath({root, "case" + std::to_string(n++)});
        auto result = GetTdxPath(layOut(dir, c.entries));
        if (c.valid) {
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
            EXPECT_EQ(result.value(), dir + "\\T0002") << c.what;
        } else {
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error(), wrongPlaceText) << c.what;
        }
    }
}

// The prefix's C: drive is the test's own, so its root can hold a Tdx installation.
TEST_F(TdxOnWindows, ToolAtADriveRootTakesTheRootAsTheTdxDirectory) {
    // A path is listed for deletion only after it was found absent, so TearDown cannot remove
    // something that was on the drive before the test.
    for (const char* path : {"C:\\TdxW.exe", "C:\\T0002", "C:\\Borvant工具"}) {
        ASSERT_FALSE(fs::exists(pathOf(path))) << path << " is there already";
        driveRootLeftovers.push_back(path);
    }
    const std::string tool = layOut("C:\\", {{"TdxW.exe", false}, {"T0002", true}});
    ASSERT_EQ(tool, "C:\\Borvant工具");

    auto dataPath = GetTdxPath(tool);
    ASSERT_TRUE(dataPath.ok()) << dataPath.error();
    EXPECT_EQ(dataPath.value(), "C:\\T0002");

    // Started from the root, recognised as this installation's, and closed.
    auto activated = ActivateOrStartTdx(system, tool);
    ASSERT_TRUE(activated.ok()) << activated.error();
    EXPECT_EQ(activated.value(), "通达信已启动");
    // The four characters are C, colon, backslash and tab: the root keeps its backslash, since
    // "C:" alone means the drive's current directory.
    EXPECT_EQ(readAll("C:\\started.txt").substr(0, 4), "C:\\\t");
    driveRootLeftovers.push_back("C:\\started.txt");
    auto closed = CloseTdx(system, tool);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(closed.value(), "已成功退出 1 个通达信进程");
}

TEST_F(TdxOnWindows, PathsAreComparedIgnoringLetterCaseOnly) {
    const std::string dir = joinPath({root, "TdxInstallation"});
    layOut(dir, {{"TdxW.exe", false}, {"T0002", true}});
    ASSERT_TRUE(platform::startProgram(joinPath({dir, "TdxW.exe"}), dir).ok());
    ASSERT_TRUE(eventually([&] { return !findProcessIDsByName(system, "TdxW.exe").empty(); }));

    // The same folder through its short 8.3 name is another written form: not this installation.
    wchar_t shortDir[MAX_PATH];
    const std::wstring longDir = pathOf(dir).wstring();
    ASSERT_GT(GetShortPathNameW(longDir.c_str(), shortDir, MAX_PATH), 0u);
    // "TdxInstallation" is longer than eight characters, so its short form must differ. On a
    // volume without short names the test stops here.
    ASSERT_NE(std::wstring(shortDir), longDir);
    auto viaShortName = CloseTdx(system, textOf(fs::path(shortDir)) + "\\Borvant工具");
    ASSERT_TRUE(viaShortName.ok()) << viaShortName.error();
    // Finding nothing is a success with its own text. The process must survive this call for the
    // next one to count 1.
    EXPECT_EQ(viaShortName.value(), "未找到对应目录下的通达信进程");

    // The same text in capitals is.
    std::string upper = dir + "\\Borvant工具";
    // In the default C locale only ASCII letters change, so the UTF-8 bytes of 工具 stay intact. The
    // cast is needed because toupper is undefined for negative values.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto closed = CloseTdx(system, upper);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(closed.value(), "已成功退出 1 个通达信进程");
}

TEST_F(TdxOnWindows, LinkRestoresAMinimisedTdxWindow) {
    const std::string dir = joinPath({root, "Tdx"});
    const std::string tool = layOut(dir, {{"TdxW.exe", false}, {"T0002", true}});
    setEnvironment("FAKE_TDX_WINDOW", "minimized");
    auto started = platform::startProgram(joinPath({dir, "TdxW.exe"}), dir);
    ASSERT_TRUE(started.ok()) << started.error();
    WindowHandle window = 0;
    ASSERT_TRUE(eventually([&] { return (window = platform::findWindowByPID(started.value())) != 0; }))
        << "a minimised window counts as visible";
    ASSERT_TRUE(IsIconic(reinterpret_cast<HWND>(window)));

    LinkStock(system, tool, "sz300750");

    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_FALSE(IsIconic(reinterpret_cast<HWND>(window)));
    EXPECT_EQ(GetForegroundWindow(), reinterpret_cast<HWND>(window));
    EXPECT_TRUE(eventually([&] { return readAll(joinPath({dir, "stock-messages.txt"})) == "6300750\n"; }));
}

// A failed link's box opens while the user is in a browser: it comes to the front instead of
// opening unseen behind other windows.
TEST(LinkFailureBox, ComesToTheFront) {
    // The box blocks its caller until answered, hence the separate thread.
    std::thread box([] { platform::showMessage(linkFailedTitle, "股票代码格式不正确: x"); });
    HWND found = nullptr;
    eventually([&] { return (found = FindWindowW(L"#32770", L"联动通达信失败")) != nullptr; });
    if (!found) {
        // Joining could wait forever, and destroying a thread that is still joinable ends the
        // whole program.
        box.detach();
        FAIL() << "no box appeared";
    }
    // (Staying on top, MB_TOPMOST, is not applied by Wine: only the foreground is seen here.)
    EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == found; }));
    // Acts as a press of OK, which lets the thread finish. The check above is an EXPECT so that a
    // failure still reaches this line and the join.
    PostMessageW(found, WM_COMMAND, IDOK, 0);
    box.join();
}

}  // namespace
}  // namespace borvant::tdx
