#pragma once
// The plain information box with one OK button and no owner window, and the same box with
// the error icon for a failure that ends the program. Each blocks its caller until dismissed,
// so features take it as a parameter and tests pass their own.
#include <functional>
#include <string>

namespace borvant::platform {

using ShowMessage = std::function<void(const std::string& title, const std::string& text)>;

void showMessage(const std::string& title, const std::string& text);
void showError(const std::string& title, const std::string& text);

}  // namespace borvant::platform
