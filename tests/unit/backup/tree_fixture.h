#pragma once
// Real folder trees for the backup and restore tests: made in a fresh temporary folder,
// read back as a map from relative path ("/" separators; folders end in "/") to content.
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace borvant::testing {

namespace fs = std::filesystem;

inline fs::path fsPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string textOf(const fs::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

inline void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Relative path → content for every file and folder below root.
inline std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = textOf(it->path().lexically_relative(root).generic_u8string());
        if (it->is_directory()) tree[rel + "/"] = "";
        else tree[rel] = readFile(it->path());
    }
    return tree;
}

inline void makeTree(const fs::path& root, const std::map<std::string, std::string>& tree) {
    for (const auto& [rel, content] : tree) {
        if (!rel.empty() && rel.back() == '/') fs::create_directories(root / fsPath(rel));
        else writeFile(root / fsPath(rel), content);
    }
}

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                ("borvant-test-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(path_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / fsPath(rel); }
    std::string text(const std::string& rel = "") const {
        return textOf(rel.empty() ? path_ : (path_ / fsPath(rel)).make_preferred());
    }

private:
    fs::path path_;
};

}  // namespace borvant::testing
