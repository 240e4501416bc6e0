#include "platform/desktop/desktop_shortcut.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/desktop/shortcut_text.h"

namespace borvant::platform {

const char* const desktopShortcutSuffix = ".desktop";

namespace {

// A Windows program (its file starts with "MZ") is started through wine.
bool isWindowsProgram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

// The launcher's name on the desktop: the file name without its ending.
std::string launcherName(const std::string& file) {
    std::string name = baseName(file);
    std::string_view suffix = desktopShortcutSuffix;
    if (name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    return name;
}

}  // namespace

Result<void> writeDesktopShortcut(const ShortcutValues& values) {
    std::string text = desktopEntryText(values, launcherName(values.file),
                                        isWindowsProgram(values.target));
    // Written beside the final name and renamed, so no half launcher is ever on the desktop.
    std::string temporary = values.file + ".borvant-" + std::to_string(::getpid()) + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) return systemError("open", temporary, errno);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return systemError("write", temporary, code);
        }
        done += std::size_t(n);
    }
    ::fchmod(fd, 0755);  // desktops start only launchers marked executable
    ::close(fd);
    // link() rather than rename(): it never replaces a shortcut made meanwhile.
    if (::link(temporary.c_str(), values.file.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return systemError("create", values.file, code);
    }
    ::unlink(temporary.c_str());
    return {};
}

}  // namespace borvant::platform
