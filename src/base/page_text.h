#pragma once
// Text put into what the page shows as HTML (the common dialog's messages with "<br />" line
// breaks): a path or a name from outside must read as itself there.
#include <string>
#include <string_view>

namespace borvant {

// The text with &, < and > written as entities.
std::string escapedForPage(std::string_view text);

}  // namespace borvant
