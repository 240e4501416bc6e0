#include "platform/message_box.h"

#include "platform/log.h"

namespace borvant::platform {

// Without a desktop dialog the box's text goes to the diagnostic log.
void showMessage(const std::string& title, const std::string& text) {
    logLine(title + ": " + text);
}

}  // namespace borvant::platform
