#pragma once
// The user's own documents and desktop folders, as the desktop knows them: Windows' known
// folders (SHGetKnownFolderPath), which follow a moved Documents folder and OneDrive's folder
// backup; on Linux the XDG user folders of user-dirs.dirs (XDG_CONFIG_HOME, else ~/.config),
// which give "~/桌面" on a Chinese desktop. The folders are not made, and whether they exist is
// the caller's question.
#include <string>

#include "base/result.h"

namespace borvant::platform {

// Windows: FOLDERID_Documents. Linux: XDG_DOCUMENTS_DIR, else $HOME/Documents.
Result<std::string> documentsFolder();

// Windows: FOLDERID_Desktop. Linux: XDG_DESKTOP_DIR, else $HOME/Desktop (the XDG fallback).
Result<std::string> desktopFolder();

}  // namespace borvant::platform
