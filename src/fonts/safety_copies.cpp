#include "fonts/safety_copies.h"

#include <cstdio>

#include "base/local_time.h"
#include "base/path_text.h"
#include "platform/files/files.h"

namespace borvant::fonts {

SafetyCopyServices systemSafetyCopyServices() {
    return {
        [](const std::string& folder) { return platform::makeFolders(folder, 0755); },
        [](const std::string& path) { return platform::lookUp(path).ok(); },
        [](const std::string& src, const std::string& dst) {
            platform::removeStaleTemporaries(parentPath(dst));
            return platform::copyToNewFile(src, dst);
        },
        localTimeNow,
    };
}

std::string safetyCopyStamp(const std::tm& time) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min);
    return stamp;
}

std::string safetyCopyName(const std::string& name, const std::string& stamp, int number) {
    std::size_t dot = name.find_last_of('.');
    std::size_t separator = name.find_last_of("\\/");
    bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    std::string extension = hasExtension ? name.substr(dot) : "";
    std::string suffix = number > 1 ? "-" + std::to_string(number) : "";
    return stem + "." + stamp + suffix + extension;
}

Result<void> backupFiles(const std::string& folder, const std::vector<std::string>& names,
                         const SafetyCopyServices& files) {
    std::string copies = joinPath({folder, "_备份"});
    auto made = files.makeFolders(copies);
    if (!made) return made;
    std::string stamp = safetyCopyStamp(files.localTime());
    for (const std::string& name : names) {
        std::string original = joinPath({folder, name});
        if (!files.canExamine(original)) continue;
        for (int number = 1;; ++number) {
            if (number > 999) return fail("无法为 " + name + " 找到未占用的备份文件名");
            auto copied = files.copyToNewFile(original, joinPath({copies, safetyCopyName(name, stamp, number)}));
            if (!copied) return copied.failure();
            if (copied.value()) break;
        }
    }
    return {};
}

}  // namespace borvant::fonts
