#include "platform/desktop/compat_layers.h"

#include <cerrno>
#include <cstdio>  // rename
#include <cstdlib>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/files/files.h"

namespace borvant::platform {
namespace {

// One entry per line: the program's path, a tab, the layers. Paths holding a tab or a line
// break cannot be stored and are refused like a failed registry write.
using Entries = std::map<std::string, std::string>;

std::string storeFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return joinPath({config, "borvant"});
    const char* home = std::getenv("HOME");
    return joinPath({home && *home ? home : ".", ".config", "borvant"});
}

std::string storeFile() { return joinPath({storeFolder(), "compatibility-layers"}); }

// Opening the store: its folder exists and its file, when there is one, can be read.
Result<Entries> openStore() {
    auto made = makeFolders(storeFolder(), 0700);
    if (!made) return made.failure();
    Entries entries;
    std::string path = storeFile();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return entries;
    std::ifstream in(path, std::ios::binary);
    if (!in) return systemError("open", path, errno ? errno : EIO);
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab != std::string::npos) entries[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return entries;
}

bool storable(const std::string& text) { return text.find_first_of("\t\r\n") == std::string::npos; }

// The new content replaces the file in one step, so a failure keeps the old entries whole.
void saveStore(const Entries& entries) {
    std::string path = storeFile();
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& [name, layers] : entries) out << name << '\t' << layers << '\n';
        out.flush();
        if (!out) {
            ::unlink(temporary.c_str());
            return;
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

}  // namespace

Result<void> setCompatibilityLayers(const std::string& exePath,
                                    const std::optional<std::string>& layers) {
    auto store = openStore();
    if (!store) return store.failure();
    Entries entries = std::move(store.value());
    if (!storable(exePath) || (layers && !storable(*layers))) return {};
    if (layers) entries[exePath] = *layers;
    else if (entries.erase(exePath) == 0) return {};
    saveStore(entries);
    return {};
}

std::optional<std::string> compatibilityLayers(const std::string& exePath) {
    std::ifstream in(storeFile(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab != std::string::npos && line.compare(0, tab, exePath) == 0 &&
            tab == exePath.size())
            return line.substr(tab + 1);
    }
    return std::nullopt;
}

}  // namespace borvant::platform
