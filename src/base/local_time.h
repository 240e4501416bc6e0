#pragma once
// The local wall-clock time, for time stamps in names.
#include <ctime>

namespace borvant {

std::tm localTimeNow();

}  // namespace borvant
