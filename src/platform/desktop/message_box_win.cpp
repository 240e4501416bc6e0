#include "platform/desktop/message_box.h"

#include "base/utf16_win.h"

namespace borvant::platform {

namespace {

// The box has no owner and its caller may be a background task while the user is in a
// browser: it asks for the foreground and stays above other windows, or it would open unseen
// behind them.
void showBox(const std::string& title, const std::string& text, UINT icon) {
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | icon | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace

void showMessage(const std::string& title, const std::string& text) {
    showBox(title, text, MB_ICONINFORMATION);
}

void showError(const std::string& title, const std::string& text) {
    showBox(title, text, MB_ICONERROR);
}

}  // namespace borvant::platform
