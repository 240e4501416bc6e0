#pragma once
// Moves one of the user's shell folders ("Desktop", "Personal" for Documents) for one test,
// the way a redirected Documents folder or OneDrive's folder backup does: the value in
// HKCU\...\Explorer\User Shell Folders. The old value is put back afterwards.
#include <optional>
#include <string>

#include <windows.h>

namespace borvant::testing_support {

class MovedShellFolder {
public:
    MovedShellFolder(const wchar_t* name, const std::wstring& path) : name_(name) {
        RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr);
        wchar_t data[32768];
        DWORD size = sizeof data, type = 0;
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
            ERROR_SUCCESS)
            saved_ = Saved{type, std::wstring(data, size / sizeof(wchar_t))};
        set(REG_EXPAND_SZ, path + L'\0');
    }
    ~MovedShellFolder() {
        if (saved_) set(saved_->type, saved_->data);
        else RegDeleteValueW(key_, name_.c_str());
        RegCloseKey(key_);
    }
    MovedShellFolder(const MovedShellFolder&) = delete;
    MovedShellFolder& operator=(const MovedShellFolder&) = delete;

private:
    static constexpr const wchar_t* keyPath =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    struct Saved {
        DWORD type;
        std::wstring data;  // as stored, terminating zero included
    };
    void set(DWORD type, const std::wstring& data) {
        RegSetValueExW(key_, name_.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       DWORD(data.size() * sizeof(wchar_t)));
    }

    std::wstring name_;
    HKEY key_ = nullptr;
    std::optional<Saved> saved_;
};

}  // namespace borvant::testing_support
