#include "desktop_driver.h"

#include <fstream>
#include <thread>

#include "base/utf16_win.h"

namespace borvant::testing_desktop {
namespace {

std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (wchar_t c : arg) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

struct Search {
    DWORD processId;
    std::wstring className, title;
    HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId) return TRUE;
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    if (search->className != name) return TRUE;
    if (!search->title.empty()) {
        wchar_t title[512] = {};
        GetWindowTextW(window, title, 512);
        if (search->title != title) return TRUE;
    }
    search->found = window;
    return FALSE;
}

struct Children {
    std::wstring className;
    std::vector<std::pair<HWND, std::wstring>> found;
};

BOOL CALLBACK addChild(HWND window, LPARAM data) {
    auto* children = reinterpret_cast<Children*>(data);
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    if (_wcsicmp(name, children->className.c_str()) == 0) {
        wchar_t text[1024] = {};
        GetWindowTextW(window, text, 1024);
        children->found.emplace_back(window, text);
    }
    return TRUE;
}

}  // namespace

Program::Program(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& folder,
                 const std::filesystem::path& errorFile) {
    std::wstring commandLine = quoted(widen(exe));
    for (const auto& arg : args) commandLine += L" " + quoted(widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE errors = nullptr;
    if (!errorFile.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        errors = CreateFileW(errorFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = errors;
        startup.hStdError = errors;
    }
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, errors != nullptr, 0, nullptr,
                       folder.wstring().c_str(), &startup, &info)) {
        process_ = info.hProcess;
        id_ = info.dwProcessId;
        CloseHandle(info.hThread);
    }
    if (errors) CloseHandle(errors);
}

Program::~Program() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

std::optional<DWORD> Program::waitForExit(std::chrono::milliseconds limit) {
    if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status;
}

HWND findWindow(DWORD processId, const std::wstring& className, const std::wstring& title) {
    Search search{processId, className, title};
    EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForWindow(DWORD processId, const std::wstring& className, const std::wstring& title,
                   std::chrono::milliseconds limit) {
    HWND window = nullptr;
    eventually([&] { return (window = findWindow(processId, className, title)) != nullptr; }, limit);
    return window;
}

std::vector<std::wstring> childTexts(HWND window, const std::wstring& className) {
    Children children{className, {}};
    EnumChildWindows(window, &addChild, reinterpret_cast<LPARAM>(&children));
    std::vector<std::wstring> texts;
    for (const auto& [child, text] : children.found) texts.push_back(text);
    return texts;
}

HWND childWithText(HWND window, const std::wstring& className, const std::wstring& text) {
    Children children{className, {}};
    EnumChildWindows(window, &addChild, reinterpret_cast<LPARAM>(&children));
    for (const auto& [child, childText] : children.found)
        if (childText == text) return child;
    return nullptr;
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool hasLineStarting(const std::filesystem::path& file, const std::string& prefix) {
    for (const auto& line : readLines(file))
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

int countLines(const std::filesystem::path& file, const std::string& wanted) {
    int count = 0;
    for (const auto& line : readLines(file)) count += line == wanted;
    return count;
}

SIZE outerSize(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

bool isTopmost(HWND window) { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

std::wstring environmentText(const wchar_t* name) {
    wchar_t value[4096] = {};
    DWORD n = GetEnvironmentVariableW(name, value, 4096);
    return n < 4096 ? value : L"";
}

StandInEnvironment::StandInEnvironment(const std::filesystem::path& root) {
    for (const wchar_t* name : {L"LOCALAPPDATA", L"STANDIN_RECORD", L"STANDIN_COMMANDS", L"STANDIN_FAIL"})
        saved_.emplace_back(name, environmentText(name));
    SetEnvironmentVariableW(L"LOCALAPPDATA", (root / "local").wstring().c_str());
    SetEnvironmentVariableW(L"STANDIN_RECORD", (root / "record.txt").wstring().c_str());
    SetEnvironmentVariableW(L"STANDIN_COMMANDS", (root / "commands.txt").wstring().c_str());
    SetEnvironmentVariableW(L"STANDIN_FAIL", nullptr);
}

StandInEnvironment::~StandInEnvironment() {
    for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
}

}  // namespace borvant::testing_desktop
