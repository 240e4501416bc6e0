#include "base/text.h"
#include "platform/desktop/open_folder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace borvant::platform {
namespace {

std::string findOnSearchPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

Result<void> openFolder(const std::string& path) {
    std::string opener = findOnSearchPath("xdg-open");
    if (opener.empty()) return fail("打开文件夹失败: 找不到 xdg-open");
    std::vector<std::string> arguments{opener, path};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Only standard input, output and error go with it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    int error = ::posix_spawn(&child, opener.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return fail("打开文件夹失败: " + systemErrorText(error));
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();  // no zombie left behind
    return {};
}

}  // namespace borvant::platform
