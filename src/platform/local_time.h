#pragma once
// The local wall-clock time, for time stamps in names.
#include <ctime>

namespace borvant::platform {

std::tm localTimeNow();

}  // namespace borvant::platform
