#pragma once
// The notification-area icon: an AppIndicator where a StatusNotifier host runs, else a
// classic X11 tray icon where a system tray manager runs, else none. Runs on the UI thread.
#include <string>

#include "shell/shell.h"

namespace borvant::shell::gtk {

enum class TrayKind { Absent, AppIndicator, X11 };

// Which kind of tray this desktop offers now.
TrayKind availableTray();

// Shows the icon and its menu; false when the desktop has no tray host.
bool showTray(const TrayOptions& options, const std::string& iconFolder);
void setTrayTooltip(const std::string& text);
void closeTray();

}  // namespace borvant::shell::gtk
