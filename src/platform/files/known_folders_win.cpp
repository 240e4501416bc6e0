#include "platform/files/known_folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "base/text.h"
#include "base/utf16_win.h"

namespace borvant::platform {
namespace {

// The folder's path as the shell has it, also when the folder itself is missing.
Result<std::string> knownFolder(REFKNOWNFOLDERID id, const char* what) {
    wchar_t* path = nullptr;
    HRESULT status = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    std::string text = SUCCEEDED(status) && path ? narrow(path) : std::string();
    CoTaskMemFree(path);
    if (FAILED(status))
        return fail(std::string("无法确定") + what + "文件夹: " + systemErrorText(DWORD(status)));
    return text;
}

}  // namespace

Result<std::string> documentsFolder() { return knownFolder(FOLDERID_Documents, "文档"); }

Result<std::string> desktopFolder() { return knownFolder(FOLDERID_Desktop, "桌面"); }

}  // namespace borvant::platform
