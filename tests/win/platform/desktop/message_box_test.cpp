// The two boxes of the program, as Windows draws them: the information box of the runtime
// check and the stock link, and the error box of a start that fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "base/utf16_win.h"
#include "platform/desktop/message_box.h"
#include "support/eventually.h"

namespace borvant::platform {
namespace {

using testing_support::eventually;

struct IconSearch {
    HICON icon = nullptr;
};

BOOL CALLBACK findIcon(HWND child, LPARAM data) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (std::wstring(name) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        reinterpret_cast<IconSearch*>(data)->icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        return FALSE;
    }
    return TRUE;
}

TEST(ProgramBoxes, InformationAndErrorBoxesShowTheirIcons) {
    struct Case {
        const char* title;
        std::function<void(const std::string&, const std::string&)> show;
        LPCWSTR icon;
    } cases[] = {
        {"环境检测", showMessage, IDI_INFORMATION},
        {"Borvant 启动失败", showError, IDI_ERROR},
    };
    // The box takes the system's shared icons, the same handles LoadIcon gives here.
    ASSERT_NE(LoadIconW(nullptr, IDI_INFORMATION), LoadIconW(nullptr, IDI_ERROR));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::thread box([&] { c.show(c.title, "text"); });
        HWND found = nullptr;
        eventually([&] { return (found = FindWindowW(L"#32770", widen(c.title).c_str())) != nullptr; });
        if (!found) {
            box.detach();
            FAIL() << "no box appeared";
        }
        IconSearch search;
        eventually([&] {
            EnumChildWindows(found, &findIcon, reinterpret_cast<LPARAM>(&search));
            return search.icon != nullptr;
        });
        EXPECT_EQ(search.icon, LoadIconW(nullptr, c.icon));
        PostMessageW(found, WM_COMMAND, IDOK, 0);
        box.join();
    }
}

}  // namespace
}  // namespace borvant::platform
