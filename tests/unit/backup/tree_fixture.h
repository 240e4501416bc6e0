#pragma once
// Real folder trees for the backup and restore tests: made in a fresh TempFolder,
// read back as a map from relative path ("/" separators; folders end in "/") to content.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/temp_folder.h"

namespace borvant::testing {

namespace fs = std::filesystem;

using testing_support::pathOf;
using testing_support::TempFolder;
using testing_support::textOf;

// A "/" path in the system's own separators.
inline std::string native(std::string s) {
    if (fs::path::preferred_separator == L'\\')
        for (char& c : s)
            if (c == '/') c = '\\';
    return s;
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

// The same, with the content of every backup or restore record (whose hashes and paths each
// test checks on its own) shown as "(record)".
inline std::map<std::string, std::string> recordedTreeOf(const fs::path& root) {
    auto tree = treeOf(root);
    for (auto& [rel, content] : tree) {
        std::string name = rel.substr(rel.rfind('/') + 1);
        if (name == "Borvant备份.txt" || name == "Borvant恢复记录.txt") content = "(record)";
    }
    return tree;
}

inline void makeTree(const fs::path& root, const std::map<std::string, std::string>& tree) {
    for (const auto& [rel, content] : tree) {
        if (!rel.empty() && rel.back() == '/') fs::create_directories(root / pathOf(rel));
        else writeFile(root / pathOf(rel), content);
    }
}

}  // namespace borvant::testing
