// Installed font families through fontconfig, with a font installed for the test into a
// private XDG data folder.
#include "platform/desktop/font_families.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_folder.h"

namespace borvant::platform {
namespace {

namespace fs = std::filesystem;

class PrivateFontFolders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_DATA_HOME", home_.text("data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", home_.text("cache").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void installTestFont() {
        fs::create_directories(home_ / "data/fonts");
        fs::copy_file(TEST_FONT, home_ / "data/fonts/sarasa-mono-0x-test.ttf");
    }
    testing_support::TempFolder home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PrivateFontFolders, AFamilyCountsOnceItsFontIsInstalled) {
    EXPECT_FALSE(fontFamilyInstalled("Sarasa-Mono-0X-Regular"));
    installTestFont();  // while this process runs: the next question sees it
    EXPECT_TRUE(fontFamilyInstalled("Sarasa-Mono-0X-Regular"));
    EXPECT_TRUE(fontFamilyInstalled("sarasa-mono-0x-regular"));
    EXPECT_FALSE(fontFamilyInstalled("Sarasa Mono OX"));
    EXPECT_FALSE(fontFamilyInstalled("HarmonyOS Sans SC"));
    EXPECT_FALSE(fontFamilyInstalled(""));
    EXPECT_TRUE(fontFamilyInstalled("DejaVu Sans Mono"));  // a system font of the machine
}

}  // namespace
}  // namespace borvant::platform
