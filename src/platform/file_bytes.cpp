#include "platform/file_bytes.h"

#include <atomic>

#include "platform/files.h"

namespace borvant::platform {

Result<void> replaceFileBytes(const std::string& path, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    std::string fresh = path + ".borvant-new-" + std::to_string(counter++);
    if (anythingAt(fresh)) (void)removeTree(fresh);  // a leftover of an interrupted run
    auto written = writeNewFile(fresh, bytes);
    if (!written) return written;
    auto placed = copyFileContent(fresh, path);
    (void)removeTree(fresh);
    return placed;
}

}  // namespace borvant::platform
