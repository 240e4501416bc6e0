#include "platform/desktop/webview_runtime.h"

#include <algorithm>

#include "base/path_text.h"

namespace borvant::platform {
namespace {

constexpr PathStyle windows = PathStyle::Windows;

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

class Search {
public:
    explicit Search(const WebViewRuntimeServices& system) : system_(system) {}

    // The runtime whose version folder this is, when the folder holds the client library.
    std::optional<WebViewRuntime> inVersionFolder(const std::string& folder) {
        if (folder.empty()) return std::nullopt;
        std::string library = joinPath({folder, webViewClientInVersionFolder}, windows);
        if (std::find(looked_.begin(), looked_.end(), folder) == looked_.end()) looked_.push_back(folder);
        if (!system_.isFile(library)) return std::nullopt;
        return WebViewRuntime{library, baseName(cleanPath(folder, windows), windows)};
    }

    std::optional<WebViewRuntime> inChannel(const RuntimeChannel& channel) {
        std::string clientState = std::string("Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel.clientId;
        for (auto [root, view] : {std::pair{RegistryRoot::CurrentUser, RegistryView::Native64},
                                  std::pair{RegistryRoot::LocalMachine, RegistryView::Wow32}}) {
            auto texts = system_.readRegistryTexts(root, view, clientState, {"EBWebView"});
            if (texts && !texts->empty())
                if (auto found = inVersionFolder((*texts)[0])) return found;
        }
        std::string clients = std::string("Software\\Microsoft\\EdgeUpdate\\Clients\\") + channel.clientId;
        for (auto [root, view] : {std::pair{RegistryRoot::CurrentUser, RegistryView::Native64},
                                  std::pair{RegistryRoot::LocalMachine, RegistryView::Wow32},
                                  std::pair{RegistryRoot::LocalMachine, RegistryView::Native64}}) {
            auto texts = system_.readRegistryTexts(root, view, clients, {"pv", "location"});
            if (!texts || texts->size() < 2) continue;
            if (auto found = registeredVersion((*texts)[0], (*texts)[1], channel)) return found;
        }
        return std::nullopt;
    }

    std::optional<WebViewRuntime> inLegacyKeys() {
        for (const auto& key : webViewLegacyKeys) {
            auto texts = system_.readRegistryTexts(key.root, key.view, key.path,
                                                   {"pv", "DisplayVersion", "version", "location", "InstallLocation"});
            if (!texts || texts->size() < 5) continue;
            std::string version = firstNonEmpty(*texts, 0, 3);
            if (auto found = registeredVersion(version, firstNonEmpty(*texts, 3, 5), webViewRuntimeChannels[0]))
                return found;
        }
        return std::nullopt;
    }

    // The highest version folder that holds the client, in any of the channel's Application folders.
    std::optional<WebViewRuntime> newestInstalled(const RuntimeChannel& channel) {
        std::vector<std::pair<std::vector<long>, std::string>> versions;
        for (const auto& application : applicationFolders(channel))
            for (const auto& name : system_.subfolderNames(application))
                if (auto numbers = versionNumbers(name)) versions.emplace_back(*numbers, joinPath({application, name}, windows));
        std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [numbers, folder] : versions)
            if (auto found = inVersionFolder(folder)) return found;
        return std::nullopt;
    }

    std::string notFound() const {
        std::string where;
        for (const auto& folder : looked_) where += (where.empty() ? "" : ", ") + folder;
        return "WebView2 runtime not found: no " + std::string(webViewClientInVersionFolder) +
               (where.empty() ? " in a registered or installed version folder" : " in " + where);
    }

private:
    std::optional<WebViewRuntime> registeredVersion(const std::string& version, const std::string& location,
                                                    const RuntimeChannel& channel) {
        if (version.empty() || !versionNumbers(version)) return std::nullopt;
        if (!location.empty())
            if (auto found = inVersionFolder(joinPath({location, version}, windows))) return found;
        for (const auto& application : applicationFolders(channel))
            if (auto found = inVersionFolder(joinPath({application, version}, windows))) return found;
        return std::nullopt;
    }

    std::vector<std::string> applicationFolders(const RuntimeChannel& channel) {
        std::vector<std::string> folders;
        for (const char* variable : webViewInstallBaseVariables) {
            auto base = system_.environmentValue(variable);
            if (base && !base->empty()) folders.push_back(joinPath({*base, channel.applicationFolder}, windows));
        }
        return folders;
    }

    static std::string firstNonEmpty(const std::vector<std::string>& texts, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < texts.size(); ++i)
            if (!texts[i].empty()) return texts[i];
        return {};
    }

    const WebViewRuntimeServices& system_;
    std::vector<std::string> looked_;
};

}  // namespace

Result<WebViewRuntime> findWebViewRuntime(const WebViewRuntimeServices& system) {
    Search search(system);
    auto fixed = system.environmentValue("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    if (fixed && !fixed->empty()) {
        auto found = search.inVersionFolder(*fixed);
        if (!found) return fail(search.notFound() + " (named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER)");
        found->fixedVersion = true;
        return *found;
    }
    for (const auto& channel : webViewRuntimeChannels)
        if (auto found = search.inChannel(channel)) return *found;
    if (auto found = search.inLegacyKeys()) return *found;
    if (auto found = search.newestInstalled(webViewRuntimeChannels[0])) return *found;
    return fail(search.notFound());
}

}  // namespace borvant::platform
