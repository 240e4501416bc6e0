#include "backup/tdx_running.h"

#include "backup/item_path.h"
#include "base/case_folding.h"
#include "base/path_text.h"
#include "base/text.h"
#include "platform/files.h"

namespace borvant::backup {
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

bool tdxRunsIn(const std::string& tdxDirectory, const ProcessListServices& processes) {
    for (const auto& process : processes.snapshot()) {
        if (!equalFold(process.imageName, "TdxW.exe")) continue;
        auto image = processes.imagePath(process.id);
        if (image && sameFolder(parentPath(image.value()), tdxDirectory)) return true;
    }
    return false;
}

std::optional<std::string> restoreTdxRunningQuestion(const std::string& target,
                                                     const ProcessListServices& processes) {
    std::string folder = trimPathSpace(target);
    if (folder.empty()) return std::nullopt;
    folder = cleanPath(folder);
    if (!tdxRunsIn(folder, processes)) return std::nullopt;
    return "目标位置的通达信正在运行：<br />" + escapedForPage(joinPath({folder, "TdxW.exe"})) +
           "<br />在运行中的通达信下替换文件可能失败，或被它退出时写回的内容覆盖。"
           "<br />请先关闭该通达信，再点“确定”继续恢复；点“取消”则不恢复。";
}

std::string presetTdxRunningQuestion(const std::string& tdxDirectory) {
    return "通达信正在运行：<br />" + escapedForPage(joinPath({tdxDirectory, "TdxW.exe"})) +
           "<br />运行中的通达信退出时会写回自己的设置，新的字体设置可能被覆盖。"
           "<br />请先关闭通达信，再点“确定”继续；点“取消”则不更改。";
}

}  // namespace borvant::backup
