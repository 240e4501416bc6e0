// The presets and the rewrite of user.ini, on real files (natively and under Wine).
#include "fonts/user_ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "fonts/presets.h"
#include "support/temp_folder.h"

namespace borvant::fonts {
namespace {

using testing_support::TempFolder;

// The presets as Tdx's users know them: one row per key, one column per preset
// (经典字体, 微软雅黑, 鸿蒙黑体, 等距更纱黑体-金牛版).
struct PresetRow {
    const char* key;
    const char* values[4];
};

const PresetRow presetRows[] = {
    {"NewFontStyle", {"0", "0", "0", "0"}},
    {"FONTNAME1", {"System", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版"}},
    {"FONTSIZE1", {"-13", "-12", "-12", "-12"}},
    {"FontWeigth1", {"400", "400", "400", "400"}},
    {"FONTNAME2", {"System", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版 细体"}},
    {"FONTSIZE2", {"-12", "-10", "-10", "-10"}},
    {"FontWeigth2", {"400", "300", "300", "300"}},
    {"FONTNAME3", {"宋体", "宋体", "宋体", "等距更纱黑体-金牛版"}},
    {"FONTSIZE3", {"14", "-14", "-14", "-12"}},
    {"FontWeigth3", {"400", "400", "400", "400"}},
    {"FONTNAME4", {"System", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版"}},
    {"FONTSIZE4", {"-12", "-12", "-12", "-12"}},
    {"FontWeigth4", {"400", "400", "400", "400"}},
    {"FONTNAME5", {"System", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版 细体"}},
    {"FONTSIZE5", {"14", "-12", "-12", "-12"}},
    {"FontWeigth5", {"400", "400", "400", "300"}},
    {"FONTNAME6", {"System", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版"}},
    {"FONTSIZE6", {"-12", "-12", "-12", "-12"}},
    {"FontWeigth6", {"400", "400", "400", "400"}},
    {"FONTNAME7", {"微软雅黑", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版 中粗体"}},
    {"FONTSIZE7", {"-18", "-14", "-14", "-14"}},
    {"FontWeigth7", {"400", "400", "400", "400"}},
    {"FONTNAME8", {"System", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版 中粗体"}},
    {"FONTSIZE8", {"-12", "-12", "-12", "-12"}},
    {"FontWeigth8", {"400", "400", "400", "400"}},
    {"FONTNAME9", {"System", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版"}},
    {"FONTSIZE9", {"-12", "-10", "-10", "-10"}},
    {"FontWeigth9", {"400", "400", "400", "300"}},
    {"FONTNAME10", {"微软雅黑", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版 中粗体"}},
    {"FONTSIZE10", {"-22", "-16", "-16", "-16"}},
    {"FontWeigth10", {"400", "700", "700", "600"}},
};

const char* const presetNames[] = {"经典字体", "微软雅黑", "鸿蒙黑体", "等距更纱黑体-金牛版"};

std::map<std::string, std::string> expectedPreset(int column) {
    std::map<std::string, std::string> preset;
    for (const auto& row : presetRows) preset[row.key] = row.values[column];
    return preset;
}

TEST(Presets, FourTablesOf31Keys) {
    for (int column = 0; column < 4; ++column) {
        auto table = getFontConfig(presetNames[column]);
        ASSERT_TRUE(table) << presetNames[column];
        EXPECT_EQ(table->size(), 31u);
        std::map<std::string, std::string> actual(table->begin(), table->end());
        EXPECT_EQ(actual, expectedPreset(column)) << presetNames[column];
    }
    for (const char* other : {"", "微软雅黑体", "经典字体 ", "等距更纱黑体", "system"})
        EXPECT_FALSE(getFontConfig(other)) << other;
}

// GBK bytes of the texts these tests put in files.
const std::string gbkSection = "[\xD7\xD6\xCC\xE5]";  // [字体]
const std::string gbkClassicValue7 = "FONTNAME7=\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA";  // =微软雅黑

std::vector<std::string> splitCrlf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = bytes.find("\r\n", start);
        lines.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

// The GBK line key=value of the classic preset.
std::string classicLine(const std::string& key) {
    for (const auto& row : presetRows)
        if (key == row.key) {
            if (key == "FONTNAME3") return "FONTNAME3=\xCB\xCE\xCC\xE5";  // 宋体
            if (key == "FONTNAME7" ) return gbkClassicValue7;
            if (key == "FONTNAME10") return "FONTNAME10=\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA";
            return key + "=" + row.values[0];
        }
    ADD_FAILURE() << "no key " << key;
    return {};
}

// The classic preset's lines for every key except those given, in any order.
std::vector<std::string> classicLinesExcept(const std::vector<std::string>& present) {
    std::vector<std::string> lines;
    for (const auto& row : presetRows)
        if (std::find(present.begin(), present.end(), row.key) == present.end())
            lines.push_back(classicLine(row.key));
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct RewriteCase {
    const char* what;
    std::string before;
    std::vector<std::string> keptHead;      // the first lines of the result, exactly
    std::vector<std::string> keysInHead;    // preset keys already in those lines
};

TEST(UserIni, RewriteTable) {
    const RewriteCase cases[] = {
        {"a key in any case with leading spaces takes the table's spelling",
         gbkSection + "\r\n   fontname1=Arial\r\n",
         {gbkSection, "FONTNAME1=System", ""},
         {"FONTNAME1"}},
        {"leading tabs and a full-width space are white space too",
         "\t\xA1\xA1" "FontWeigth2=999\r\nx\r\n",
         {"FontWeigth2=400", "x", ""},
         {"FontWeigth2"}},
        {"FONTNAME10 is never taken for FONTNAME1",
         "FONTNAME10=x\r\n",
         {"FONTNAME10=\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA", ""},
         {"FONTNAME10"}},
        {"a space before = is no match: the line stays and the key is appended",
         "FONTSIZE1 = 9\r\n",
         {"FONTSIZE1 = 9", ""},
         {}},
        {"the same key in two sections: both lines replaced",
         "[A]\r\nNewFontStyle=1\r\n[B]\r\nnewfontstyle=2\r\n",
         {"[A]", "NewFontStyle=0", "[B]", "NewFontStyle=0", ""},
         {"NewFontStyle"}},
        {"no keys and a final CRLF: an empty line, then the keys, no final CRLF",
         gbkSection + "\r\nOther=1\r\n",
         {gbkSection, "Other=1", ""},
         {}},
        {"an empty file starts with CRLF",
         "",
         {""},
         {}},
        {"a last line without CRLF is followed directly by the keys",
         "[Font]\r\nOther=1",
         {"[Font]", "Other=1"},
         {}},
        {"LF-only lines come back with CRLF",
         "[Font]\nOther=1\nfontsize1=7\n",
         {"[Font]", "Other=1", "FONTSIZE1=-13", ""},
         {"FONTSIZE1"}},
        {"a lone CR stays inside its line; other lines keep their exact text",
         "a\rb\r\n  Mixed Case = kept \r\n\r\n",
         {"a\rb", "  Mixed Case = kept ", "", ""},
         {}},
        {"a key name inside a longer word is no match",
         "MyFONTNAME1=x\r\nFONTNAME1X=y\r\n",
         {"MyFONTNAME1=x", "FONTNAME1X=y", ""},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("user.ini", c.before);
        ASSERT_TRUE(updateUserIni(folder.text(), "经典字体", systemUserIniServices()).ok());
        auto lines = splitCrlf(folder.read("user.ini"));
        ASSERT_EQ(lines.size(), c.keptHead.size() + 31 - c.keysInHead.size());
        std::vector<std::string> head(lines.begin(), lines.begin() + c.keptHead.size());
        EXPECT_EQ(head, c.keptHead);
        std::vector<std::string> appended(lines.begin() + c.keptHead.size(), lines.end());
        std::sort(appended.begin(), appended.end());
        EXPECT_EQ(appended, classicLinesExcept(c.keysInHead));
    }
}

TEST(UserIni, AllKeysPresentKeepTheLineCountAndTheFinalCrlf) {
    for (const char* ending : {"\r\n", "\n"}) {
        TempFolder folder;
        std::string before = gbkSection + ending;
        for (const auto& row : presetRows) before += std::string(row.key) + "=old" + ending;
        before += std::string("Tail=1") + ending;
        folder.write("user.ini", before);
        ASSERT_TRUE(updateUserIni(folder.text(), "等距更纱黑体-金牛版", systemUserIniServices()).ok());

        std::string expected = gbkSection + "\r\n";
        for (const auto& row : presetRows) expected += std::string(row.key) + "=" + row.values[3] + "\r\n";
        expected += "Tail=1\r\n";
        // The GBK form of the Sarasa names.
        auto gbk = [](std::string text) {
            const std::pair<std::string, std::string> names[] = {
                {"等距更纱黑体-金牛版", "\xB5\xC8\xBE\xE0\xB8\xFC\xC9\xB4\xBA\xDA\xCC\xE5-\xBD\xF0\xC5\xA3\xB0\xE6"},
                {"细体", "\xCF\xB8\xCC\xE5"},
                {"中粗体", "\xD6\xD0\xB4\xD6\xCC\xE5"},
            };
            for (const auto& [utf8, bytes] : names)
                for (std::size_t at; (at = text.find(utf8)) != std::string::npos;)
                    text.replace(at, utf8.size(), bytes);
            return text;
        };
        EXPECT_EQ(folder.read("user.ini"), gbk(expected)) << "line ending " << (ending[0] == '\r' ? "CRLF" : "LF");
    }
}

TEST(UserIni, InvalidGbkIsRefusedAndTheFileStaysByteIdentical) {
    TempFolder folder;
    const std::string before = "[Font]\r\nName=\xFF\xFE\r\nFONTNAME1=Arial\r\n";
    folder.write("user.ini", before);
    auto result = updateUserIni(folder.text(), "微软雅黑", systemUserIniServices());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "编码转换失败: encoding: rune not supported by encoding.");
    EXPECT_EQ(folder.read("user.ini"), before);
}

TEST(UserIni, AnUnknownPresetIsRefusedBeforeTheFileIsRead) {
    TempFolder folder;  // no user.ini at all: a read would fail differently
    auto result = updateUserIni(folder.text(), "微软雅黑体", systemUserIniServices());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "未知字体类型: 微软雅黑体");
    EXPECT_FALSE(folder.exists("user.ini"));
}

TEST(UserIni, AMissingFileGivesTheReadError) {
    TempFolder folder;
    auto result = updateUserIni(folder.text(), "经典字体", systemUserIniServices());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(folder.text("user.ini")), std::string::npos) << result.error();
    EXPECT_FALSE(folder.exists("user.ini"));
}

TEST(UserIni, NoHelperFileIsLeftBeside) {
    TempFolder folder;
    folder.write("user.ini", "Other=1\r\n");
    ASSERT_TRUE(updateUserIni(folder.text(), "鸿蒙黑体", systemUserIniServices()).ok());
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace borvant::fonts
