#include "platform/desktop/shortcut_text.h"

namespace borvant::platform {
namespace {

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// A value of a .desktop key: line breaks, tabs and backslashes written as escapes.
std::string desktopValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// One argument of the Exec key: always double-quoted, with the characters the launcher
// treats specially escaped, and "%" doubled so it is no field code.
std::string execArgument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::string powerShellLiteral(std::string_view value) {
    static constexpr std::string_view quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
    std::string out = "'";
    for (std::size_t i = 0; i < value.size();) {
        bool quoted = false;
        for (auto quote : quotes) {
            if (startsWith(value, i, quote)) {
                out.append(quote).append(quote);
                i += quote.size();
                quoted = true;
                break;
            }
        }
        if (!quoted) out.push_back(value[i++]);
    }
    out.push_back('\'');
    return out;
}

std::string powerShellShortcutScript(const ShortcutValues& values) {
    std::string script;
    script += "$shell = New-Object -ComObject 'WScript.Shell'\n";
    script += "$shortcut = $shell.CreateShortcut(" + powerShellLiteral(values.file) + ")\n";
    script += "$shortcut.TargetPath = " + powerShellLiteral(values.target) + "\n";
    script += "$shortcut.WorkingDirectory = " + powerShellLiteral(values.workingFolder) + "\n";
    script += "$shortcut.Description = " + powerShellLiteral(values.description) + "\n";
    script += "$shortcut.IconLocation = " + powerShellLiteral(values.icon) + "\n";
    script += "$shortcut.Save()";
    return script;
}

std::string windowsCommandLineArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless they come before a quote.
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');  // the closing quote follows
    out.push_back('"');
    return out;
}

std::string desktopEntryText(const ShortcutValues& values, const std::string& name,
                             bool runThroughWine) {
    std::string exec = runThroughWine ? "wine " + execArgument(values.target)
                                      : execArgument(values.target);
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + desktopValue(name) + "\n";
    text += "Comment=" + desktopValue(values.description) + "\n";
    text += "Exec=" + desktopValue(exec) + "\n";
    text += "Path=" + desktopValue(values.workingFolder) + "\n";
    text += "Icon=" + desktopValue(values.icon) + "\n";
    text += "Terminal=false\n";
    return text;
}

}  // namespace borvant::platform
