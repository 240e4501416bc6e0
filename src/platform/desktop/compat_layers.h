#pragma once
// The per-user compatibility layers that the system applies to a program each time it starts
// it, keyed by the program's absolute path. On Windows these are the values of
// HKEY_CURRENT_USER\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers; on
// other systems a small key/value file under the XDG config folder stands in.
#include <optional>
#include <string>

#include "base/result.h"

namespace borvant::platform {

// Replaces whatever layers are stored for exePath with `layers`, or deletes the entry when
// `layers` is empty. Fails only when the per-user store cannot be opened or created (with
// the system's error text); a set or delete that fails after that is not reported, and
// deleting an entry that does not exist is no error.
Result<void> setCompatibilityLayers(const std::string& exePath,
                                    const std::optional<std::string>& layers);

// The layers stored for exePath, or nothing when there is no entry.
std::optional<std::string> compatibilityLayers(const std::string& exePath);

}  // namespace borvant::platform
