#include "shell/webview2/desktop_services.h"

#include <shobjidl.h>

#include "base/utf16_win.h"
#include "shell/webview2/com_object.h"

namespace borvant::shell::webview2 {

Result<std::string> chooseFolder(HWND owner, const std::string& title) {
    Held<IFileOpenDialog> dialog;
    HRESULT made = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    reinterpret_cast<void**>(dialog.receive()));
    if (FAILED(made) || !dialog) return fail("文件夹选择框无法打开 (" + std::to_string(made) + ")");

    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(widen(title).c_str());

    HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
    if (FAILED(shown)) return fail("文件夹选择框无法打开 (" + std::to_string(shown) + ")");

    Held<IShellItem> item;
    if (FAILED(dialog->GetResult(item.receive())) || !item) return std::string();
    LPWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::string();
    std::string chosen = narrow(path);
    CoTaskMemFree(path);
    return chosen;
}

}  // namespace borvant::shell::webview2
