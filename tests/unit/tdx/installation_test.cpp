// The Tdx installation: the Tdx directory check on real folder trees, its executable, and
// which running processes count as its Tdx.
#include "tdx/installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/case_folding.h"
#include "support/temp_folder.h"

namespace borvant::tdx {
namespace {

namespace fs = std::filesystem;

using testing_support::pathOf;
using testing_support::textOf;

struct Entry {
    const char* name;
    bool folder;
};

struct LocationCase {
    const char* what;
    std::vector<Entry> entries;
    bool valid;
};

class TdxLocation : public testing::Test {
protected:

    // A Tdx directory with the given entries and the tool folder inside it.
    std::string layOut(const std::vector<Entry>& entries, const std::string& toolName = "Borvant工具") {
        fs::remove_all(root / "tdx");
        fs::create_directories(pathOf(textOf(root / "tdx") + "/" + toolName));
        for (const auto& entry : entries) {
            auto path = pathOf(textOf(root / "tdx") + "/" + entry.name);
            if (entry.folder) fs::create_directories(path);
            else std::ofstream(path) << "MZ";
        }
        return textOf(root / "tdx") + "/" + toolName;
    }

    testing_support::TempFolder folder;
    const fs::path& root = folder.path();
};

TEST_F(TdxLocation, TreesTable) {
    const LocationCase cases[] = {
        {"executable and data folder", {{"TdxW.exe", false}, {"T0002", true}}, true},
        {"executable in other letter case", {{"tdxw.EXE", false}, {"T0002", true}}, true},
        {"other entries beside them", {{"T0002", true}, {"vipdoc", true}, {"TdxW.exe", false}, {"a.ini", false}}, true},
        {"folder named like the executable", {{"TdxW.exe", true}, {"T0002", true}}, false},
        {"data folder in lower case", {{"TdxW.exe", false}, {"t0002", true}}, false},
        {"data folder is a file", {{"TdxW.exe", false}, {"T0002", false}}, false},
        {"no executable", {{"T0002", true}, {"TdxW2.exe", false}}, false},
        {"no data folder", {{"TdxW.exe", false}}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        const std::string toolFolder = layOut(c.entries);
        auto result = GetTdxPath(toolFolder);
        if (c.valid) {
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
            EXPECT_EQ(result.value(), textOf(root / "tdx" / "T0002")) << c.what;
        } else {
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error(), wrongPlaceText) << c.what;
        }
    }
}

TEST_F(TdxLocation, ToolFolderNameIsNotChecked) {
    const std::string toolFolder = layOut({{"TdxW.exe", false}, {"T0002", true}}, "随便");
    auto result = GetTdxPath(toolFolder);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), textOf(root / "tdx" / "T0002"));
}

TEST_F(TdxLocation, UnreadableDirectoryGivesTheSystemError) {
    // The tool folder's parent does not exist at all.
    auto result = GetTdxPath(textOf(root / "missing" / "Borvant工具"));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error(), wrongPlaceText);
    EXPECT_NE(result.error().find(textOf(root / "missing")), std::string::npos) << result.error();
}

TEST_F(TdxLocation, UnknownToolFolder) {
    for (const char* folder : {"", ".", "Borvant工具"}) {
        auto result = GetTdxPath(folder);
        ASSERT_FALSE(result.ok()) << folder;
        EXPECT_EQ(result.error(), toolPathUnknownText) << folder;
    }
}

// This tool's executable as the start and close see it.
Result<std::string> tdxExecutableOf(const std::string& toolFolder) {
    auto installation = Installation::ofTool(toolFolder);
    if (!installation) return installation.failure();
    return installation.value().executable();
}

TEST(TdxExecutable, IsTheParentOfTheToolFolderJoinedWithTdxW) {
    EXPECT_EQ(tdxExecutableOf("/opt/tdx/Borvant工具").value(), "/opt/tdx/TdxW.exe");
    EXPECT_EQ(tdxExecutableOf("/Borvant工具").value(), "/TdxW.exe");
}

// The two running rules side by side on one Tdx: the buttons' rule names the executable
// exactly, the restore's and the preset's finds the folder however it is written.
TEST_F(TdxLocation, RunningRulesTable) {
    layOut({{"TdxW.exe", false}, {"T0002", true}});
    fs::create_directories(root / "tdx2");
    fs::create_directory_symlink(root / "tdx", root / "link");
    const std::string tdx = textOf(root / "tdx");
    const struct {
        const char* what;
        std::string imageName;
        std::string imagePath;
        bool ownExecutable;
        bool runsFromDirectory;
    } cases[] = {
        {"its own TdxW.exe", "TdxW.exe", tdx + "/TdxW.exe", true, true},
        {"other letter case", "TDXW.EXE", textOf(root) + "/TDX/tdxw.exe", true, true},
        {"through a link to the folder", "TdxW.exe", textOf(root / "link") + "/TdxW.exe", false, true},
        {"an unclean spelling", "TdxW.exe", tdx + "/./TdxW.exe", false, true},
        {"another Tdx", "TdxW.exe", textOf(root / "tdx2") + "/TdxW.exe", false, false},
        {"another program in the folder", "other.exe", tdx + "/other.exe", false, false},
    };
    const Installation installation(tdx);
    for (const auto& c : cases) {
        ProcessListServices processes{[&] { return std::vector<platform::RunningProcess>{{42, c.imageName}}; },
                              [&](platform::ProcessId) -> Result<std::string> { return c.imagePath; }};
        EXPECT_EQ(installation.isOwnExecutable(c.imagePath), c.ownExecutable) << c.what;
        EXPECT_EQ(installation.tdxRunsFromDirectory(processes), c.runsFromDirectory) << c.what;
    }
}

struct FoldCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(CaseFolding, EqualFoldTable) {
    const FoldCase cases[] = {
        {"TdxW.exe", "tdxw.EXE", true},
        {"TDXW.EXE", "tdxw.exe", true},
        {"TdxW.exe", "TdxW.ex", false},
        {"TdxW.exe", "TdxW.exe ", false},
        {"", "", true},
        {"ÄÖÜ.exe", "äöü.EXE", true},            // Latin-1 letters
        {"ΣΊΣΥΦΟΣ", "σίσυφοσ", true},            // Greek
        {"ς", "σ", true},                         // final sigma folds to sigma
        {"ПРОГРАММА", "программа", true},         // Cyrillic
        {"\u212A", "k", true},                    // Kelvin sign
        {"\u1E9E", "\u00DF", true},               // capital sharp s to sharp s (simple, not "ss")
        {"\u00DF", "ss", false},                  // full folding would say equal; simple does not
        {"\u0130", "i", false},                   // dotted capital I has no simple folding
        {"通达信", "通达信", true},
        {"通达信", "通達信", false},
        {"Ａ", "ａ", true},                       // full-width letters fold too
        {"\xFF" "a", "\xFF" "A", true},           // invalid bytes compare as they are
        {"\xFF", "\xFE", false},
    };
    for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace borvant::tdx
