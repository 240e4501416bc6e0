#include "base/text.h"

#include <cstring>

namespace borvant {

std::string systemErrorText(SystemErrorCode code) { return std::strerror(code); }

}  // namespace borvant
