#pragma once
// Small files read and written whole, such as Tdx's user.ini. Error texts name the
// operation and the path, then the system's message, like those of files.h.
#include <string>

#include "platform/result.h"

namespace borvant::platform {

Result<std::string> readFileBytes(const std::string& path);

// Creates the file, which must not exist yet, with exactly these bytes; a file that cannot
// be finished is removed again.
Result<void> writeNewFile(const std::string& path, const std::string& bytes);

// Gives the file exactly these bytes, creating it when it is missing. The bytes are first
// written to a new file beside it and then put in place with copyFileContent, so a failure
// (a full disk, a read-only or locked file) leaves the old content whole. A file that is a
// symbolic link stays one: the bytes go to the file it leads to. Temporary files that an
// interrupted earlier run left in the folder are removed first.
Result<void> replaceFileBytes(const std::string& path, const std::string& bytes);

}  // namespace borvant::platform
