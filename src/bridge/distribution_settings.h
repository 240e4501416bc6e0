#pragma once
// The relay rules of this distribution: written by the build (cmake/settings.cmake) from the
// settings file the build was given, the example settings unless a distributor gives theirs.
#include "bridge/settings.h"

namespace borvant::bridge {

// Sets the allowed origins, the allowed domains and the user-agent rules.
void applyDistributionSettings(Settings& s);

}  // namespace borvant::bridge
