#pragma once
// The composition root: every real service the App uses, made once when the process starts.
// Each subsystem declares what it needs of the system as a struct of functions, `XxxServices`,
// with its real services from `systemXxxServices(...)` beside it; the features take it as a
// parameter and never make it themselves. This file joins them where one service needs
// another (the restore's set-up needs the post-restore steps, which need the display-scaling
// services made here once). Tests make it the same way and replace the members they fake;
// the methods join them again at each call (presetServices, restoreServices), so a replaced
// member is the one every service that needs it uses.
#include <string>

#include "backup/backup.h"
#include "backup/post_restore.h"
#include "backup/restore.h"
#include "bridge/bridge.h"
#include "fonts/apply_preset.h"
#include "tdx/display_scaling.h"
#include "tdx/installation.h"
#include "tdx/tdx_system.h"

namespace borvant {

struct SystemServices {
    tdx::TdxServices tdx;                            // processes, windows, the stock message
    fonts::FontPresetServices fontPreset;            // a preset's font, files and user.ini
    tdx::DisplayScalingServices displayScaling;      // the screen's DPI, the compatibility entry
    tdx::ProcessListServices processes;              // is a Tdx running
    backup::BackupServices backup;                   // a backup's clock, log and Tdx path
    backup::RestoreServices restore;                 // a restore's clock (its set-up: postRestore)
    backup::SetupServices postRestore;               // the shortcut (its display entry: displayScaling)
    bridge::BridgeServices bridge;                   // the bridge's log (the App adds linkStock)
};

// The real services for a tool in toolFolder.
SystemServices systemServices(const std::string& toolFolder);

// The services of one preset: fontPreset, its display-scaling entry and its running-Tdx look
// through displayScaling and processes.
fonts::FontPresetServices presetServices(const SystemServices& services);

// The services of one restore: restore, its set-up the post-restore steps of postRestore with
// displayScaling's entry.
backup::RestoreServices restoreServices(const SystemServices& services);

}  // namespace borvant
