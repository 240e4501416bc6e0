#pragma once
// Small files read and written whole, such as Tdx's user.ini, and the one durable replace of
// a user's file. Error texts name the operation and the path, then the system's message,
// like those of files.h.
#include <string>

#include "base/result.h"

namespace borvant::platform {

Result<std::string> readFileBytes(const std::string& path);

// Creates the file, which must not exist yet, with exactly these bytes, flushed to the disk;
// a file that cannot be finished is removed again.
Result<void> writeNewFile(const std::string& path, const std::string& bytes);

// Puts the finished file in the place of dst, replacing what is there, so that after a power
// cut dst holds either its old content or the new one, whole: the finished file's data is
// flushed to the disk before the move, and the move itself is written through (Windows:
// FlushFileBuffers, then MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
// Linux: fsync of the file, rename, fsync of the folder). Both lie in one folder.
Result<void> replaceDurably(const std::string& finished, const std::string& dst);

// Gives the file exactly these bytes, creating it when it is missing. The bytes are first
// written to a new file beside it and then put in place with replaceDurably, so a failure
// (a full disk, a read-only or locked file) leaves the old content whole. The old file's
// permission bits stay. A file that is a symbolic link stays one: the bytes go to the file it
// leads to. On Windows a file that another program holds open with sharing, so that it cannot
// be renamed over, is written over in place from the complete bytes and flushed. Temporary
// files that an interrupted earlier run left in the folder are removed first.
Result<void> replaceFileBytes(const std::string& path, const std::string& bytes);

}  // namespace borvant::platform
