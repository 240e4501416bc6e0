#include "platform/process/elevation.h"

namespace borvant::platform {

bool runsElevated() { return false; }

std::optional<bool> processRunsElevated(ProcessId) { return false; }

}  // namespace borvant::platform
