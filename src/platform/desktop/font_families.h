#pragma once
// Whether the system knows a font family by a name, as programs that pick fonts by name
// (Tdx among them) would find it.
#include <string>

namespace borvant::platform {

// True when at least one font of the family is installed, in any character set. The name
// comparison is the system's own (letter case does not matter on either system).
bool fontFamilyInstalled(const std::string& family);

}  // namespace borvant::platform
