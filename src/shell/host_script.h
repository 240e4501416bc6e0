#pragma once
// The text of host_script.js, compiled in; PageChannel::hostScript() fills in its values.
#include <string_view>

namespace borvant {

std::string_view hostScriptSource();

}  // namespace borvant
