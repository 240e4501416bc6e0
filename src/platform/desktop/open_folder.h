#pragma once
// Opens a folder in the desktop's file manager and returns without waiting for it: explorer
// on Windows (the path written with "\"), xdg-open elsewhere (the path unchanged). Either is
// found on the search path (PATH). Only a failure to start the program is reported.
#include <string>

#include "base/result.h"

namespace borvant::platform {

Result<void> openFolder(const std::string& path);

}  // namespace borvant::platform
