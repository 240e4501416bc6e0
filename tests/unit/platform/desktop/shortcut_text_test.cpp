// The texts of a desktop shortcut: nothing in a path or name can change what they do.
#include "platform/desktop/shortcut_text.h"

#include <gtest/gtest.h>

namespace borvant::platform {
namespace {

TEST(ShortcutText, PowerShellLiterals) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\Tdx\\new_tdx", "'D:\\Tdx\\new_tdx'"},
        {"D:\\Tdx's copy", "'D:\\Tdx''s copy'"},
        {"''", "''''''"},
        {"a\u2019b\u2018c", "'a\u2019\u2019b\u2018\u2018c'"},
        {"\u201A\u201B", "'\u201A\u201A\u201B\u201B'"},
        {"$env:x `n \"q\" ; exit", "'$env:x `n \"q\" ; exit'"},
        {"版本:V7.66", "'版本:V7.66'"},
        {"", "''"},
    };
    for (const auto& [value, literal] : cases) EXPECT_EQ(powerShellLiteral(value), literal) << value;
}

TEST(ShortcutText, PowerShellScript) {
    ShortcutValues v{"C:\\Users\\u\\Desktop\\Tdx's copy.lnk", "D:\\Tdx's copy\\TdxW.exe",
                     "D:\\Tdx's copy", "版本:s copy", "D:\\Tdx's copy\\TdxW.exe"};
    EXPECT_EQ(powerShellShortcutScript(v),
              "$shell = New-Object -ComObject 'WScript.Shell'\n"
              "$shortcut = $shell.CreateShortcut('C:\\Users\\u\\Desktop\\Tdx''s copy.lnk')\n"
              "$shortcut.TargetPath = 'D:\\Tdx''s copy\\TdxW.exe'\n"
              "$shortcut.WorkingDirectory = 'D:\\Tdx''s copy'\n"
              "$shortcut.Description = '版本:s copy'\n"
              "$shortcut.IconLocation = 'D:\\Tdx''s copy\\TdxW.exe'\n"
              "$shortcut.Save()");
}

TEST(ShortcutText, WindowsCommandLineArguments) {
    const std::pair<const char*, const char*> cases[] = {
        {"-NoProfile", "-NoProfile"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"C:\\Program Files\\x\\", "\"C:\\Program Files\\x\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b c", "\"a\\\\\\\"b c\""},
        {"line1\nline2", "\"line1\nline2\""},
        {"C:\\no\\spaces", "C:\\no\\spaces"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(windowsCommandLineArgument(argument), quoted) << argument;
}

TEST(ShortcutText, DesktopEntry) {
    ShortcutValues v{"/home/u/Desktop/Tdx's copy.desktop", "/opt/Tdx's copy/TdxW.exe",
                     "/opt/Tdx's copy", "版本:s copy", "/opt/Tdx's copy/Borvant工具/borvant.ico"};
    EXPECT_EQ(desktopEntryText(v, "Tdx's copy", true),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tdx's copy\n"
              "Comment=版本:s copy\n"
              "Exec=wine \"/opt/Tdx's copy/TdxW.exe\"\n"
              "Path=/opt/Tdx's copy\n"
              "Icon=/opt/Tdx's copy/Borvant工具/borvant.ico\n"
              "Terminal=false\n");
    ShortcutValues odd{"/d/x.desktop", "/o/100% $HOME \"q\" \\b/run", "/o/a\nb", "d", "i"};
    auto text = desktopEntryText(odd, "x\ny", false);
    EXPECT_NE(text.find("Name=x\\ny\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exec=\"/o/100%% \\\\$HOME \\\\\"q\\\\\" \\\\\\\\b/run\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Path=/o/a\\nb\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace borvant::platform
