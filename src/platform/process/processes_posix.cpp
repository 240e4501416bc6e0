#include "platform/process/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "base/environment.h"
#include "base/path_text.h"
#include "base/text.h"

extern char** environ;

namespace borvant::platform {
namespace {

std::string procPath(ProcessId id, const char* item) {
    return "/proc/" + std::to_string(id) + "/" + item;
}

std::optional<std::string> readLink(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof(target));
    if (n < 0) return std::nullopt;
    return std::string(target, std::size_t(n));
}

// What can be read of a /proc file. A process that ends while it is read makes the read fail
// (ESRCH), which a stream would throw on; here that is only where the text ends.
std::string readWholeFile(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// The NUL-separated items of /proc/<id>/cmdline or /proc/<id>/environ.
std::vector<std::string> nulSeparated(const std::string& path) {
    std::vector<std::string> items;
    std::istringstream in(readWholeFile(path));
    for (std::string item; std::getline(in, item, '\0');) items.push_back(item);
    return items;
}

bool isZombie(ProcessId id) {
    const std::string stat = readWholeFile(procPath(id, "stat"));
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

// Wine runs every Windows program in a process of its own loader; the program's path is
// then its first argument, written with either separator.
bool isWineLoader(const std::string& executable) {
    return baseName(executable).rfind("wine", 0) == 0;
}

std::string lastElementOfEitherForm(const std::string& path) {
    return baseName(path, PathStyle::Windows);
}

// "Z:\opt\tdx\TdxW.exe" of a Wine process as the Linux path it stands for, through the
// drive links of the process's Wine prefix.
std::optional<std::string> linuxPathOfWineArgument(ProcessId id, const std::string& argument) {
    if (argument.empty()) return std::nullopt;
    std::string slashed = argument;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed[0] == '/') return cleanPath(slashed, PathStyle::Posix);
    if (slashed.size() >= 3 && slashed[1] == ':' && slashed[2] == '/') {
        std::string prefix, home;
        for (const auto& item : nulSeparated(procPath(id, "environ"))) {
            if (item.rfind("WINEPREFIX=", 0) == 0) prefix = item.substr(11);
            if (item.rfind("HOME=", 0) == 0) home = item.substr(5);
        }
        if (prefix.empty() && !home.empty()) prefix = home + "/.wine";
        if (prefix.empty()) return std::nullopt;
        const std::string devices = prefix + "/dosdevices";
        const char drive = asciiLower(slashed[0]);
        auto target = readLink(devices + "/" + drive + ":");
        if (!target) return std::nullopt;
        if ((*target)[0] != '/') target = devices + "/" + *target;
        return cleanPath(*target + slashed.substr(2), PathStyle::Posix);
    }
    auto folder = readLink(procPath(id, "cwd"));
    if (!folder) return std::nullopt;
    return cleanPath(*folder + "/" + slashed, PathStyle::Posix);
}

std::string imageNameOf(ProcessId id) {
    const auto executable = readLink(procPath(id, "exe"));
    if (executable && !isWineLoader(*executable)) return baseName(*executable);
    const auto arguments = nulSeparated(procPath(id, "cmdline"));
    if (!arguments.empty() && !arguments[0].empty()) return lastElementOfEitherForm(arguments[0]);
    return executable ? baseName(*executable) : std::string();
}

std::optional<std::string> findOnPath(const std::string& name) {
    const auto path = environmentValue("PATH");
    if (!path) return std::nullopt;
    std::istringstream folders(*path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

bool startsWithMZ(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    char head[2] = {};
    return in.read(head, 2) && head[0] == 'M' && head[1] == 'Z';
}

}  // namespace

std::vector<RunningProcess> processSnapshot() {
    std::vector<ProcessId> ids;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(entry->d_name, &end, 10);
            if (*entry->d_name && *end == '\0' && id > 0 && id <= UINT32_MAX) ids.push_back(ProcessId(id));
        }
        ::closedir(proc);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<RunningProcess> processes;
    for (ProcessId id : ids) {
        if (isZombie(id)) continue;  // ended, only not yet reaped by its parent
        std::string name = imageNameOf(id);
        if (!name.empty()) processes.push_back({id, std::move(name)});
    }
    return processes;
}

Result<std::string> processImagePath(ProcessId id) {
    const auto executable = readLink(procPath(id, "exe"));
    if (!executable) return fail(procPath(id, "exe") + ": " + systemErrorText(errno));
    if (!isWineLoader(*executable)) return *executable;
    const auto arguments = nulSeparated(procPath(id, "cmdline"));
    auto path = linuxPathOfWineArgument(id, arguments.empty() ? std::string() : arguments[0]);
    if (!path) return fail("无法确定 Wine 进程 " + std::to_string(id) + " 的程序路径");
    return *path;
}

Result<ProcessId> startProgram(const std::string& program, const std::string& workingFolder) {
    // A Windows executable runs through Wine when Wine is installed.
    std::vector<std::string> arguments{program};
    if (startsWithMZ(program))
        if (auto wine = findOnPath("wine")) arguments.insert(arguments.begin(), *wine);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // Only standard input, output and error: a descriptor of ours that slipped through without
    // close-on-exec (a socket of the bridge, say) would otherwise live on in Tdx.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A session of its own, so that ending this program or its terminal leaves it running.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    pid_t child = 0;
    const int error = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return fail(program + ": " + systemErrorText(error));
    // Not waited for, but reaped when it ends, so that it leaves no zombie behind.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return ProcessId(child);
}

bool terminateProcess(ProcessId id) {
    if (id == 0 || id > ProcessId(INT_MAX)) return false;
    return ::kill(pid_t(id), SIGKILL) == 0;
}

ProcessId currentProcessId() { return ProcessId(::getpid()); }

}  // namespace borvant::platform
