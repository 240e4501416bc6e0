#include "platform/desktop/windows_version.h"

namespace borvant::platform {

std::optional<WindowsVersion> windowsVersion() { return std::nullopt; }

}  // namespace borvant::platform
