#include "platform/file_bytes.h"

#include "platform/files.h"
#include "platform/path_text.h"

namespace borvant::platform {

Result<void> replaceFileBytes(const std::string& path, const std::string& bytes) {
    // What an interrupted earlier run left beside the file goes first.
    removeStaleTemporaries(parentPath(path));
    std::string fresh = temporaryBeside(path);
    auto written = writeNewFile(fresh, bytes);
    if (!written) return written;
    auto placed = copyFileContent(fresh, path);
    (void)removeTree(fresh);
    return placed;
}

}  // namespace borvant::platform
