#include "platform/message_box.h"

#include "platform/utf16_win.h"

namespace borvant::platform {

void showMessage(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), 0x40);
}

}  // namespace borvant::platform
