// Applying a preset to a real Tdx folder tree, with the real safety copies, copies, user.ini
// rewrite and compatibility store; the font check is faked where a test needs a font the
// machine lacks.
#include "fonts/apply_preset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/environment.h"
#include "base/path_text.h"
#include "platform/desktop/compat_layers.h"
#include "platform/files/files.h"
#include "support/temp_folder.h"
#include "tdx/display_scaling.h"
#include "tdx/installation.h"

namespace borvant::fonts {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

using Tree = std::map<std::string, std::string>;  // relative path -> content ("/" for folders)

Tree snapshot(const fs::path& base) {
    Tree tree;
    for (auto& entry : fs::recursive_directory_iterator(base)) {
        std::string relative = testing_support::textOf(fs::relative(entry.path(), base).generic_u8string());
        if (entry.is_directory()) {
            tree[relative] = "/";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

class ApplyPreset : public ::testing::Test {
protected:
    void SetUp() override {
        // The compatibility store of the POSIX build lives under this folder.
        savedConfig_ = environmentValue("XDG_CONFIG_HOME");
        setEnvironment("XDG_CONFIG_HOME", root_.text("config"));

        root_.write("tdx/TdxW.exe", "MZ");
        root_.write("tdx/T0002/user.ini", "[Font]\r\nFONTNAME1=Arial\r\nOther=1\r\n");
        root_.write("tdx/T0002/diycol.dat", "users own diycol");
        root_.write("tdx/T0002/col_width.dat", "users own widths");
        root_.write("tdx/Borvant工具/col/Borvant/diycol.dat", "borvant diycol");
        root_.write("tdx/Borvant工具/col/Borvant/col_width.dat", "borvant widths");
        root_.write("tdx/Borvant工具/col/Sarasa/diycol.dat", "sarasa diycol");
        root_.write("tdx/Borvant工具/col/Sarasa/col_width.dat", "sarasa widths");

        system_ = systemFontPresetServices(root_.text("tdx/Borvant工具"), tdx::systemDisplayScalingServices(),
                                           tdx::systemProcessListServices());
        system_.log = [this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        };
        system_.safetyCopies.localTime = [] {
            std::tm t{};
            t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 5;
            return t;
        };
        // The entry is named by the cleaned absolute path, in the system's own separators.
        tdxExe_ = platform::absolutePath(root_.text("tdx/TdxW.exe")).value();
    }
    void TearDown() override {
        (void)platform::setCompatibilityLayers(tdxExe_, std::nullopt);
        setEnvironment("XDG_CONFIG_HOME", savedConfig_.value_or(""));
    }
    void installFonts(std::vector<std::string> families) {
        system_.fontInstalled = [this, families](const std::string& family) {
            fontQueries_.push_back(family);
            return std::find(families.begin(), families.end(), family) != families.end();
        };
    }
    std::string t0002(const std::string& name) { return root_.read("tdx/T0002/" + name); }

    TempFolder root_;
    std::optional<std::string> savedConfig_;
    FontPresetServices system_;
    std::string tdxExe_;
    // Guards log_ only. fontQueries_ is written without a lock, so the faked font check belongs in
    // tests that call from one thread.
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::vector<std::string> fontQueries_;
};

// All presets run in turn on the same tree. The classic one comes after presets that set the
// compatibility entry, so finding none proves it was cleared and not merely never written.
TEST_F(ApplyPreset, EachPresetWritesItsFilesAndOnlyTheClassicOneClearsTheEntry) {
    installFonts({"HarmonyOS Sans SC", "Sarasa Mono OX"});
    const struct {
        const char* name;
        const char* headerSource;
        const char* fontName1;  // GBK
        // nullopt means no entry at all, as opposed to an empty one.
        std::optional<std::string> entry;
    } cases[] = {
        {"微软雅黑", "borvant", "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA", "~ GDIDPISCALING DPIUNAWARE"},
        {"经典字体", "borvant", "System", std::nullopt},
        {"鸿蒙黑体", "borvant", "\xBA\xE8\xC3\xC9\xBA\xDA\xCC\xE5", "~ GDIDPISCALING DPIUNAWARE"},
        {"经典字体", "borvant", "System", std::nullopt},
        {"等距更纱黑体-金牛版", "sarasa",
         "\xB5\xC8\xBE\xE0\xB8\xFC\xC9\xB4\xBA\xDA\xCC\xE5-\xBD\xF0\xC5\xA3\xB0\xE6",
         "~ GDIDPISCALING DPIUNAWARE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous pass replaced this file, so it is put back to give the safety copy below
        // known content.
        root_.write("tdx/T0002/diycol.dat", "users own diycol");
        auto result = SetFont(c.name, system_);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value(), "更新成功！为确保生效，请立即重启通达信！");
        EXPECT_EQ(t0002("diycol.dat"), std::string(c.headerSource) + " diycol");
        EXPECT_EQ(t0002("col_width.dat"), std::string(c.headerSource) + " widths");
        // The line breaks on both sides make this a match of the whole line, and show that the
        // CRLF endings survived the rewrite.
        EXPECT_NE(t0002("user.ini").find(std::string("\r\nFONTNAME1=") + c.fontName1 + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(platform::compatibilityLayers(tdxExe_), c.entry);
        // The clock stands still, so all five passes share this stamp; with diycol.dat reset each
        // time, the copy under the plain name has to hold the user's text after every pass.
        EXPECT_EQ(t0002("_备份/diycol.20261214_0905.dat"), "users own diycol");
    }
    EXPECT_TRUE(log_.empty());
}

// "以管理员身份运行" and a Windows 7 mode set by the user survive every preset.
TEST_F(ApplyPreset, TheUsersOwnCompatibilitySettingsStay) {
    ASSERT_TRUE(platform::setCompatibilityLayers(tdxExe_, "~ RUNASADMIN WIN7RTM").ok());
    const struct {
        const char* name;
        const char* entry;
    } cases[] = {
        {"微软雅黑", "~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE"},
        {"微软雅黑", "~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE"},
        {"经典字体", "~ RUNASADMIN WIN7RTM"},
        {"经典字体", "~ RUNASADMIN WIN7RTM"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetFont(c.name, system_).ok()) << c.name;
        EXPECT_EQ(platform::compatibilityLayers(tdxExe_), c.entry) << c.name;
    }
}

TEST_F(ApplyPreset, HarmonyWithoutItsFontTouchesNothing) {
    // The real font check: no such family on this machine.
    Tree before = snapshot(root_.path());
    auto result = SetFont("鸿蒙黑体", system_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "请先安装字体：鸿蒙黑体");
    // The tree has no safety copies either, so the font check has to come before the first write.
    EXPECT_EQ(snapshot(root_.path()), before);
    EXPECT_EQ(platform::compatibilityLayers(tdxExe_), std::nullopt);
}

// The expected queries pin down order and early exit: the second Sarasa name is asked for only
// when the first is missing, and the presets that need no extra font ask nothing. The two names
// differ in more than hyphens: one has the letter O, the other the digit 0.
TEST_F(ApplyPreset, FontChecks) {
    const struct {
        const char* preset;
        std::vector<std::string> installed;
        std::vector<std::string> asked;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"等距更纱黑体-金牛版", {"Sarasa Mono OX"}, {"Sarasa Mono OX"}, nullptr},
        {"等距更纱黑体-金牛版", {"Sarasa-Mono-0X-Regular"},
         {"Sarasa Mono OX", "Sarasa-Mono-0X-Regular"}, nullptr},
        {"等距更纱黑体-金牛版", {"HarmonyOS Sans SC"}, {"Sarasa Mono OX", "Sarasa-Mono-0X-Regular"},
         "请先安装字体：等距更纱黑体-金牛版"},
        {"鸿蒙黑体", {"Sarasa Mono OX"}, {"HarmonyOS Sans SC"}, "请先安装字体：鸿蒙黑体"},
        {"经典字体", {}, {}, nullptr},
        {"微软雅黑", {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // The record grows across calls, so without this a case would also see the queries of
        // those before it.
        fontQueries_.clear();
        installFonts(c.installed);
        auto result = SetFont(c.preset, system_);
        EXPECT_EQ(fontQueries_, c.asked);
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        } else {
            EXPECT_TRUE(result.ok()) << result.error();
        }
    }
}

// Shows the order of the steps by what is left behind: safety copies and header files are done,
// user.ini fails, and the compatibility step is not reached. The name is a valid preset with one
// character added, so a prefix match would wrongly accept it.
TEST_F(ApplyPreset, AnUnknownNameFailsAfterItsSafetyCopiesAndHeaderFiles) {
    std::string userIni = t0002("user.ini");
    // A marker that either kind of preset would disturb, by replacing it or by clearing it.
    ASSERT_TRUE(platform::setCompatibilityLayers(tdxExe_, "~ RUNASADMIN").ok());
    auto result = SetFont("微软雅黑体", system_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "更新 user.ini 失败: 未知字体类型: 微软雅黑体");
    EXPECT_EQ(t0002("_备份/user.20261214_0905.ini"), userIni);
    EXPECT_EQ(t0002("_备份/diycol.20261214_0905.dat"), "users own diycol");
    EXPECT_EQ(t0002("_备份/col_width.20261214_0905.dat"), "users own widths");
    EXPECT_EQ(t0002("diycol.dat"), "borvant diycol");
    EXPECT_EQ(t0002("user.ini"), userIni);
    EXPECT_EQ(platform::compatibilityLayers(tdxExe_), "~ RUNASADMIN");  // step never reached
}

TEST_F(ApplyPreset, AMissingShippedFileIsLoggedAndTheUsersFileStays) {
    fs::remove(root_ / "tdx/Borvant工具/col/Borvant/diycol.dat");
    auto result = SetFont("微软雅黑", system_);
    ASSERT_TRUE(result.ok()) << result.error();
    // The success text says which file was not updated, and why.
    std::string firstLine = "更新成功！为确保生效，请立即重启通达信！\n但以下表头文件未更新，仍是原来的内容：diycol.dat（";
    EXPECT_TRUE(result.value().starts_with(firstLine)) << result.value();
    EXPECT_NE(result.value().find("diycol.dat", firstLine.size()), std::string::npos) << result.value();
    EXPECT_TRUE(result.value().ends_with("）")) << result.value();
    EXPECT_EQ(result.value().find("col_width.dat"), std::string::npos) << result.value();
    EXPECT_EQ(t0002("diycol.dat"), "users own diycol");
    EXPECT_EQ(t0002("col_width.dat"), "borvant widths");
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind("Failed to copy diycol.dat: ", 0), 0u) << log_[0];
    EXPECT_NE(log_[0].find("diycol.dat", 27), std::string::npos) << log_[0];
}

// Both calls get the stamp 20261214_0905, so the second has to take the suffix -2 instead of
// overwriting the only copies of the user's files.
TEST_F(ApplyPreset, TwoPresetsInOneMinuteKeepTheUsersOwnFiles) {
    std::string usersIni = t0002("user.ini");
    ASSERT_TRUE(SetFont("微软雅黑", system_).ok());
    ASSERT_TRUE(SetFont("经典字体", system_).ok());
    // The first copies are the user's own files; the second call's have names of their own.
    EXPECT_EQ(t0002("_备份/user.20261214_0905.ini"), usersIni);
    EXPECT_EQ(t0002("_备份/diycol.20261214_0905.dat"), "users own diycol");
    EXPECT_EQ(t0002("_备份/col_width.20261214_0905.dat"), "users own widths");
    // By the second call the first preset had already replaced diycol.dat, so that is the content
    // saved here.
    EXPECT_EQ(t0002("_备份/diycol.20261214_0905-2.dat"), "borvant diycol");
    EXPECT_NE(t0002("_备份/user.20261214_0905-2.ini"), usersIni);
}

TEST_F(ApplyPreset, AFileThatCannotBeSafetyCopiedStopsThePresetBeforeAnyChange) {
    fs::remove(root_ / "tdx/T0002/diycol.dat");
    root_.write("tdx/T0002/diycol.dat/inside", "a folder where the file belongs");
    std::string usersIni = t0002("user.ini");
    auto result = SetFont("微软雅黑", system_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("备份失败: ", 0), 0u) << result.error();
    EXPECT_EQ(t0002("user.ini"), usersIni);
    EXPECT_EQ(t0002("col_width.dat"), "users own widths");
}

// Only the question is tested here; SetFont is not called. The fake captures running by reference,
// so the test can close Tdx between two calls.
TEST_F(ApplyPreset, ARunningTdxIsAQuestionFirst) {
    std::vector<std::string> asked;
    bool running = true;
    system_.tdxRunning = [&](const std::string& folder) {
        asked.push_back(folder);
        return running;
    };
    auto question = tdxRunningQuestion("微软雅黑", system_);
    ASSERT_TRUE(question.has_value());
    std::string tdxDirectory = parentPath(system_.toolFolder);
    // Comparing the whole list also shows that the check ran exactly once, for the folder that
    // holds the tool folder.
    EXPECT_EQ(asked, std::vector<std::string>{tdxDirectory});
    EXPECT_TRUE(question->starts_with("通达信正在运行：<br />" + joinPath({tdxDirectory, "TdxW.exe"}) + "<br />"))
        << *question;
    // A preset that would stop anyway (no font) asks nothing; neither does a closed Tdx.
    EXPECT_FALSE(tdxRunningQuestion("鸿蒙黑体", system_).has_value());
    running = false;
    EXPECT_FALSE(tdxRunningQuestion("微软雅黑", system_).has_value());
}

TEST_F(ApplyPreset, OutsideATdxFolderNothingChanges) {
    fs::remove(root_ / "tdx/TdxW.exe");
    Tree before = snapshot(root_.path());
    auto result = SetFont("微软雅黑", system_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), tdx::wrongPlaceText);
    EXPECT_EQ(snapshot(root_.path()), before);
}

TEST_F(ApplyPreset, ASafetyCopyFolderThatCannotBeMadeChangesNothing) {
    // A file under that name keeps the folder from being created; the snapshot then shows that no
    // header file was replaced without its safety copy.
    root_.write("tdx/T0002/_备份", "a file where the folder belongs");
    Tree before = snapshot(root_.path());
    auto result = SetFont("微软雅黑", system_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("备份失败: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("_备份"), std::string::npos) << result.error();
    EXPECT_EQ(snapshot(root_.path()), before);
}

TEST_F(ApplyPreset, AMissingUserIniFailsAfterTheHeaderFiles) {
    fs::remove(root_ / "tdx/T0002/user.ini");
    auto result = SetFont("经典字体", system_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("更新 user.ini 失败: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("user.ini", 20), std::string::npos) << result.error();
    EXPECT_EQ(t0002("diycol.dat"), "borvant diycol");
    EXPECT_FALSE(root_.exists("tdx/T0002/user.ini"));
}

// The success text stays the plain one: unlike a header file that was not updated, this failure
// reaches the log and not the user.
TEST_F(ApplyPreset, ARegistryFailureIsOnlyLogged) {
    system_.updateRegistry = [](const std::string&, bool) -> Result<void> {
        return fail("Access is denied.");
    };
    auto result = SetFont("微软雅黑", system_);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "更新成功！为确保生效，请立即重启通达信！");
    EXPECT_EQ(log_, std::vector<std::string>{"Registry update failed: Access is denied."});
}

// The first call is held in its first step until the second call has begun; the second
// must not step in until the first has taken its last step.
TEST_F(ApplyPreset, OverlappingCallsRunOneAfterTheOther) {
    std::mutex m;
    std::condition_variable changed;
    bool firstInside = false, secondCalled = false, firstDone = false, overlapped = false;
    auto realPath = system_.tdxDataPath;
    auto realRegistry = system_.updateRegistry;
    FontPresetServices first = system_, second = system_;
    first.tdxDataPath = [&]() -> Result<std::string> {
        std::unique_lock lock(m);
        firstInside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return secondCalled; });
        return realPath();
    };
    first.updateRegistry = [&](const std::string& toolFolder, bool remove) {
        auto done = realRegistry(toolFolder, remove);
        std::lock_guard lock(m);
        firstDone = true;  // its last step
        return done;
    };
    second.tdxDataPath = [&]() -> Result<std::string> {
        std::lock_guard lock(m);
        overlapped |= !firstDone;
        return realPath();
    };
    std::thread a([&] {
        auto applied = SetFont("微软雅黑", first);
        EXPECT_TRUE(applied.ok()) << applied.error();
    });
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return firstInside; });
    }
    std::thread b([&] {
        {
            std::lock_guard lock(m);
            secondCalled = true;
        }
        changed.notify_all();
        auto applied = SetFont("经典字体", second);
        EXPECT_TRUE(applied.ok()) << applied.error();
    });
    a.join();
    b.join();
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(overlapped) << "the second call began before the first had ended";
    EXPECT_EQ(platform::compatibilityLayers(tdxExe_), std::nullopt);  // the classic call ran last
}

}  // namespace
}  // namespace borvant::fonts
