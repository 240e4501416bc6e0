#include "platform/message_box.h"

#include "platform/utf16_win.h"

namespace borvant::platform {

void showMessage(const std::string& title, const std::string& text) {
    // The box has no owner and its caller is a background task while the user is in a
    // browser: it asks for the foreground and stays above other windows, or it would open
    // unseen behind them.
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace borvant::platform
