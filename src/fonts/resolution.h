#pragma once
// The screen resolution line of the font panel: the first screen of the shell's list, in
// physical pixels and in the logical pixels the system renders at.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/screen.h"

namespace borvant::fonts {

// "rendering" and "physical" as "width * height", and "tip" for screens of 2160 lines or
// more; nothing when the list is empty.
std::optional<std::map<std::string, std::string>> describeResolution(
    const std::vector<platform::Screen>& screens);

}  // namespace borvant::fonts
