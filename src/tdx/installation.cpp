#include "tdx/installation.h"

#include "base/case_folding.h"
#include "base/path_text.h"
#include "platform/files/files.h"

namespace borvant::tdx {
namespace {

bool sameFolder(const std::string& a, const std::string& b) {
    auto absoluteA = platform::absolutePath(a), absoluteB = platform::absolutePath(b);
    if (absoluteA && absoluteB && equalFold(absoluteA.value(), absoluteB.value())) return true;
    auto infoA = platform::lookUp(a), infoB = platform::lookUp(b);
    return infoA && infoB && infoA.value().volume == infoB.value().volume &&
           infoA.value().index == infoB.value().index;
}

}  // namespace

ProcessListServices systemProcessListServices() { return {platform::processSnapshot, platform::processImagePath}; }

Result<Installation> Installation::ofTool(const std::string& toolFolder) {
    if (!isAbsolutePath(toolFolder)) return fail(toolPathUnknownText);
    return Installation(parentPath(toolFolder));
}

std::string Installation::executable() const { return joinPath({directory_, executableName}); }

std::string Installation::dataPath() const { return joinPath({directory_, dataFolderName}); }

Result<TdxEntries> Installation::entries() const {
    auto listed = platform::listFolder(directory_);
    if (!listed) return listed.failure();
    TdxEntries found;
    for (const auto& entry : listed.value()) {
        if (!entry.isFolder && equalFold(entry.name, executableName)) found.executable = true;
        if (entry.isFolder && entry.name == dataFolderName) found.dataFolder = true;
    }
    return found;
}

bool Installation::isOwnExecutable(const std::string& processPath) const {
    return equalFold(processPath, executable());
}

bool Installation::tdxRunsFromDirectory(const ProcessListServices& processes) const {
    for (const auto& process : processes.snapshot()) {
        if (!equalFold(process.imageName, executableName)) continue;
        auto image = processes.imagePath(process.id);
        if (image && sameFolder(parentPath(image.value()), directory_)) return true;
    }
    return false;
}

Result<std::string> GetTdxPath(const std::string& toolFolder) {
    auto installation = Installation::ofTool(toolFolder);
    if (!installation) return installation.failure();
    auto entries = installation.value().entries();
    if (!entries) return entries.failure();
    if (!entries.value().isTdxDirectory()) return fail(wrongPlaceText);
    return installation.value().dataPath();
}

}  // namespace borvant::tdx
