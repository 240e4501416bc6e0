#pragma once
// A fresh folder for one test, removed with everything in it afterwards. Names inside it are
// UTF-8 text ("tdx/Borvant工具/user.ini"), as the program's own paths are, on Linux and on
// Windows alike.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace borvant::testing_support {

// The path of UTF-8 text, and back: std::filesystem would read a plain string in the
// Windows code page.
inline std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string textOf(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

class TempFolder {
public:
    TempFolder() {
        namespace fs = std::filesystem;
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        // create_directory says whether the folder is new, so two tests (or two programs
        // under one Wine prefix) never share one.
        do {
            path_ = fs::temp_directory_path() /
                    ("borvant-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        } while (!fs::create_directory(path_));
    }
    ~TempFolder() {
        namespace fs = std::filesystem;
        // Tests take permissions away; give them back so that everything can go.
        std::error_code ec;
        fs::permissions(path_, fs::perms::all, fs::perm_options::add, ec);
        for (auto& entry : fs::recursive_directory_iterator(path_, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder; `relative` is UTF-8 with "/" separators.
    std::filesystem::path operator/(const std::string& relative) const { return path_ / pathOf(relative); }
    // The folder, or a path inside it, as the program takes paths: UTF-8 text in the
    // system's own separators.
    std::string text(const std::string& relative = "") const {
        return textOf(relative.empty() ? path_ : (path_ / pathOf(relative)).make_preferred());
    }

    void write(const std::string& relative, const std::string& bytes) const {
        auto target = *this / relative;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(*this / relative); }

private:
    std::filesystem::path path_;
};

}  // namespace borvant::testing_support
