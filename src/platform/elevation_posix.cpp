#include "platform/elevation.h"

namespace borvant::platform {

bool runsElevated() { return false; }

}  // namespace borvant::platform
