#pragma once
// The message a later copy of the program hands to the running one, the same on every
// system: {"args": [...], "workingDirectory": "..."} in UTF-8.
#include <optional>
#include <string>

#include "shell/shell.h"

namespace borvant::shell {

std::string encodeLaunch(const SecondLaunch& launch);
// Nothing for a text that is not such a message.
std::optional<SecondLaunch> decodeLaunch(const std::string& text);

}  // namespace borvant::shell
