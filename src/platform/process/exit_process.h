#pragma once
// Ends this process at once with the given status: nothing is stopped or cleaned up first.

namespace borvant::platform {

[[noreturn]] void exitProcess(int status);

}  // namespace borvant::platform
