#pragma once
// What may go to the default browser: web addresses only. Any other scheme (file:, a custom
// handler's) could open a file or start a program, and new-window requests of framed sites
// reach this too.
#include <string_view>

#include "base/result.h"

namespace borvant::shell {

// Fails with a text for the page unless the address is http:// or https:// (any letter case).
Result<void> checkBrowserAddress(std::string_view address);

}  // namespace borvant::shell
