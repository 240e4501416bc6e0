#include "tdx/tdx_location.h"

#include <filesystem>

#include "platform/path_text.h"
#include "tdx/case_folding.h"
#include "tdx/file_text.h"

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

    std::error_code ec;
    std::filesystem::directory_iterator entries(pathFromText(directory.value()), ec);
    if (ec) return fail(directory.value() + ": " + ec.message());

    bool hasExecutable = false;
    bool hasDataFolder = false;
    for (const auto& entry : entries) {
        const std::string name = textFromPath(entry.path().filename());
        std::error_code kindError;
        const bool isFolder = entry.is_directory(kindError);
        if (!isFolder && equalFold(name, executableName)) hasExecutable = true;
        if (isFolder && name == dataFolderName) hasDataFolder = true;
    }
    if (!hasExecutable || !hasDataFolder) return fail(wrongPlaceText);
    return joinPath({directory.value(), dataFolderName});
}

}  // namespace borvant::tdx
