#include "tdx/tdx_location.h"

#include "base/case_folding.h"
#include "base/path_text.h"
#include "platform/files.h"

namespace borvant::tdx {

Result<std::string> tdxDirectoryOf(const std::string& toolFolder) {
    if (!isAbsolutePath(toolFolder)) return fail(toolPathUnknownText);
    return parentPath(toolFolder);
}

Result<std::string> tdxExecutableOf(const std::string& toolFolder) {
    auto directory = tdxDirectoryOf(toolFolder);
    if (!directory) return directory;
    return joinPath({directory.value(), executableName});
}

Result<std::string> GetTdxPath(const std::string& toolFolder) {
    auto directory = tdxDirectoryOf(toolFolder);
    if (!directory) return directory;

    auto entries = platform::listFolder(directory.value());
    if (!entries) return entries.failure();

    bool hasExecutable = false;
    bool hasDataFolder = false;
    for (const auto& entry : entries.value()) {
        if (!entry.isFolder && equalFold(entry.name, executableName)) hasExecutable = true;
        if (entry.isFolder && entry.name == dataFolderName) hasDataFolder = true;
    }
    if (!hasExecutable || !hasDataFolder) return fail(wrongPlaceText);
    return joinPath({directory.value(), dataFolderName});
}

}  // namespace borvant::tdx
