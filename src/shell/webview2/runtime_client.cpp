#include "shell/webview2/runtime_client.h"

#include <algorithm>

#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/utf16_win.h"

namespace borvant::shell::webview2 {
namespace {

const char* const clientInVersionFolder = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// "124.0.2478.51" → {124, 0, 2478, 51}; nothing for a name that is not a version.
std::optional<std::vector<long>> versionNumbers(const std::string& name) {
    std::vector<long> numbers;
    std::string part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            if (part.empty() || part.size() > 9) return std::nullopt;
            numbers.push_back(std::stol(part));
            part.clear();
        } else if (name[i] >= '0' && name[i] <= '9') {
            part += name[i];
        } else {
            return std::nullopt;
        }
    }
    return numbers;
}

std::string clientIn(const std::string& applicationFolder, const std::string& version) {
    return joinPath({applicationFolder, version, clientInVersionFolder}, PathStyle::Windows);
}

std::string firstNonEmpty(const std::vector<std::string>& texts, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < texts.size(); ++i)
        if (!texts[i].empty()) return texts[i];
    return {};
}

}  // namespace

RuntimeSearch systemRuntimeSearch() {
    RuntimeSearch search;
    auto system = platform::webViewRuntimeSystem();
    search.readRegistryTexts = system->readRegistryTexts;
    search.environmentValue = platform::environmentValue;
    search.isFile = [](const std::string& path) {
        DWORD attributes = GetFileAttributesW(platform::widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    search.subfolderNames = [](const std::string& folder) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW(platform::widen(folder + "\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(platform::narrow(entry.cFileName));
        } while (FindNextFileW(find, &entry));
        FindClose(find);
        return names;
    };
    return search;
}

Result<RuntimeClient> findRuntimeClient(const RuntimeSearch& search) {
    // The registry names a version and, on most systems, the Application folder itself.
    std::vector<std::string> registeredVersions;
    for (const auto& key : platform::webViewRuntimeKeys) {
        auto texts = search.readRegistryTexts(key.root, key.path,
                                              {"pv", "DisplayVersion", "version", "location", "InstallLocation"});
        if (!texts) continue;
        std::string version = firstNonEmpty(*texts, 0, 3);
        std::string location = firstNonEmpty(*texts, 3, 5);
        if (version.empty() || !versionNumbers(version)) continue;
        registeredVersions.push_back(version);
        if (!location.empty() && search.isFile(clientIn(location, version)))
            return RuntimeClient{clientIn(location, version), version};
    }

    std::vector<std::string> searched;
    for (const char* variable : platform::webViewProgramFolderVariables) {
        auto base = search.environmentValue(variable);
        if (!base || base->empty()) continue;
        std::string application = joinPath({*base, platform::webViewApplicationFolder}, PathStyle::Windows);
        searched.push_back(application);
        for (const auto& version : registeredVersions)
            if (search.isFile(clientIn(application, version))) return RuntimeClient{clientIn(application, version), version};

        std::vector<std::pair<std::vector<long>, std::string>> versions;
        for (const auto& name : search.subfolderNames(application))
            if (auto numbers = versionNumbers(name)) versions.emplace_back(*numbers, name);
        std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [numbers, name] : versions)
            if (search.isFile(clientIn(application, name))) return RuntimeClient{clientIn(application, name), name};
    }

    std::string where;
    for (const auto& folder : searched) where += (where.empty() ? "" : ", ") + folder;
    return fail("WebView2 runtime not found: no " + std::string(clientInVersionFolder) +
                " in a registered runtime folder" + (where.empty() ? "" : " or under " + where));
}

}  // namespace borvant::shell::webview2
