#pragma once
// Process environment and the running executable's own path.
#include <optional>
#include <string>

namespace borvant {

// Sets a variable for this process and the programs it starts, replacing an inherited value.
void setEnvironment(const std::string& name, const std::string& value);
std::optional<std::string> environmentValue(const std::string& name);

// Full path of the running executable, or nothing when the system cannot say.
std::optional<std::string> executablePath();

}  // namespace borvant
