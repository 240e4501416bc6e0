// The page's methods of backup and restore; the work is done in src/backup. Both send
// progress events ("backup-progress", "restore-progress") with the files and bytes done of
// the total while they copy, and only one of them runs at a time.
#include <memory>
#include <mutex>

#include "app/app.h"
#include "app/tdx_running_answer.h"
#include "backup/backup.h"
#include "backup/restore.h"
#include "backup/restore_preview.h"
#include "backup/undo_restore.h"
#include "backup/unfinished_work.h"
#include "backup/work_slot.h"
#include "base/log.h"
#include "base/path_text.h"
#include "platform/files/known_folders.h"
#include "tdx/installation.h"

namespace borvant {
namespace {

// The returned callback outlives this call, so it keeps its own copy of the event name; the App is
// held by reference. The window is looked up at each report, and figures that come while there is
// none are dropped.
backup::CopyProgress::Report progressEvents(App& app, const std::string& event) {
    return [&app, event](const backup::ProgressFigures& f) {
        if (auto* ctx = app.window())
            ctx->emit(event, {{"filesDone", f.filesDone},
                              {"filesTotal", f.filesTotal},
                              {"bytesDone", f.bytesDone},
                              {"bytesTotal", f.bytesTotal}});
    };
}

// Shared by both folder pickers. It fails until start-up has stored the window, since the dialog
// is opened through its context; an empty title gets a general one.
Result<std::string> selectFolder(App& app, const std::string& title) {
    auto* ctx = app.window();
    if (!ctx) return fail("窗口尚未就绪");
    return ctx->chooseFolder(title.empty() ? "选择文件夹" : title);
}

// The clean-up after a backup or restore that an earlier run left unfinished, once per
// process (the page asks at load; a backup or restore asks first too, before its own note
// replaces the old one). Lines for the user.
std::vector<std::string> cleanUpOnce(const std::string& notePath) {
    static std::mutex lock;
    static bool done = false;
    std::lock_guard guard(lock);
    if (done) return {};
    done = true;
    return backup::cleanUpUnfinishedWork(notePath);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

void addBackupMethods(App& app, shell::MethodTable& table) {
    backup::WorkSlot* slot = &app.work();
    std::string notePath = backup::defaultWorkNotePath();

    table.add("GetDefaultBackupPath", shell::bindMethod([] {
                  return backup::GetDefaultBackupPath(platform::documentsFolder());
              }));
    table.add("SelectBackupFolder",
              shell::bindMethod([&app] { return selectFolder(app, "选择备份保存路径"); }));
    table.add("SelectFolder",
              shell::bindMethod([&app](std::string title) { return selectFolder(app, title); }));

    // What an interrupted earlier backup or restore left is cleaned up; the text says what was
    // done (empty when nothing was left).
    table.add("CleanUpUnfinishedWork", shell::bindMethod([slot, notePath]() -> Result<std::string> {
                  auto hold = slot->take();
                  if (!hold) return std::string();  // the running work cleaned up first
                  return joined(cleanUpOnce(notePath));
              }));

    // Ends the running backup or restore before its next file.
    table.add("StopWork", shell::bindMethod([slot] {
                  return std::string(slot->requestStop() ? "正在停止，请稍候..." : "没有正在进行的备份或恢复");
              }));

    // The backup folder's path when everything was backed up; otherwise {"folder", "report"},
    // the report naming what could not be backed up and why, or that the backup was stopped.
    table.add("PerformBackup",
              shell::bindMethod([&app, slot, notePath](std::string backupPath,
                                                       std::vector<std::string> items) -> Result<nlohmann::json> {
                  auto hold = slot->take();
                  if (!hold) return hold.failure();
                  std::string earlier = joined(cleanUpOnce(notePath));
                  backup::BackupServices services = app.services().backup;
                  services.progress = progressEvents(app, "backup-progress");
                  services.workNote = notePath;
                  services.stop = slot->stopFlag();
                  auto made = backup::PerformBackup(backupPath, items, services);
                  if (!made) return made.failure();
                  std::string tdxDirectory = parentPath(app.toolFolder());
                  std::string report = made.value().stopped
                                           ? backup::backupStoppedReport(made.value())
                                           : backup::backupFailureReport(made.value(), tdxDirectory);
                  if (!earlier.empty()) report = earlier + (report.empty() ? "" : "\n") + report;
                  if (report.empty()) return nlohmann::json(made.value().folder);
                  if (made.value().failures.empty() && !made.value().stopped)
                      report += "\n已经成功备份到: " + made.value().folder;
                  return nlohmann::json{{"folder", made.value().folder}, {"report", report}};
              }));

    table.add("GetDefaultRestoreTargetPath", shell::bindMethod([&app] {
                  return backup::GetDefaultRestoreTargetPath(tdx::GetTdxPath(app.toolFolder()));
              }));
    // The page passes the chosen items too, so that the check can refuse an item whose source
    // and target overlap.
    table.add("ValidateRestorePaths",
              [two = shell::bindMethod([](std::string source, std::string target) {
                   return backup::ValidateRestorePaths(source, target);
               }),
               three = shell::bindMethod([](std::string source, std::string target,
                                            std::vector<std::string> items) {
                   return backup::ValidateRestorePaths(source, target, items);
               })](const nlohmann::json& args) {
                  return args.is_array() && args.size() == 3 ? three(args) : two(args);
              });
    // What the confirmation says before anything moves: an unfinished backup as the source,
    // the running tool's own folder skipped. Empty when nothing.
    table.add("CheckRestoreSource",
              shell::bindMethod([&app](std::string source, std::string target, std::vector<std::string> items) {
                  return backup::restoreWarnings(source, target, items, app.toolFolder());
              }));

    // Per chosen item what the restore would do, as the confirmation's text: the two paths,
    // one line per item, the totals.
    table.add("PreviewRestore",
              shell::bindMethod([](std::string source, std::string target, std::vector<std::string> items) {
                  return backup::previewText(source, target, backup::previewRestore(source, target, items));
              }));

    auto restore = [&app, slot, notePath](const std::string& source, const std::string& target,
                                          const std::vector<std::string>& items,
                                          bool confirmed) -> Result<nlohmann::json> {
        // Asked again on every call: a confirmation says the user closed Tdx, not that it is.
        if (auto question = backup::restoreTdxRunningQuestion(target, app.services().processes))
            return tdxRunningAnswer(*question);
        auto hold = slot->take();
        if (!hold) return hold.failure();
        std::string earlier = joined(cleanUpOnce(notePath));
        backup::RestoreServices services = restoreServices(app.services());
        services.progress = progressEvents(app, "restore-progress");
        services.workNote = notePath;
        services.stop = slot->stopFlag();
        services.unfinishedConfirmed = confirmed;
        auto report = backup::PerformRestore(source, target, items, services);
        if (!report) return report.failure();
        return nlohmann::json(earlier.empty() ? report.value() : earlier + "\n" + report.value());
    };
    // Undoes the last restore into the target; a running target Tdx is a question first, looked
    // for again when the page calls once more with true after the user closed it.
    auto undo = shell::bindMethod([&app, slot, notePath](std::string target) -> Result<nlohmann::json> {
        if (auto question = backup::restoreTdxRunningQuestion(target, app.services().processes))
            return tdxRunningAnswer(*question);
        auto hold = slot->take();
        if (!hold) return hold.failure();
        std::string earlier = joined(cleanUpOnce(notePath));
        auto report = backup::UndoLastRestore(target, notePath);
        if (!report) return earlier.empty() ? report.failure() : fail(earlier + "\n" + report.error());
        return nlohmann::json(earlier.empty() ? report.value() : earlier + "\n" + report.value());
    });
    table.add("UndoLastRestore", withConfirmation(undo, undo));

    // The last true says the user confirmed what the page showed (an unfinished backup as the
    // source); a running target Tdx is looked for again either way.
    table.add("PerformRestore",
              withConfirmation(
                  shell::bindMethod([restore](std::string source, std::string target,
                                              std::vector<std::string> items) {
                      return restore(source, target, items, false);
                  }),
                  shell::bindMethod([restore](std::string source, std::string target,
                                              std::vector<std::string> items) {
                      return restore(source, target, items, true);
                  })));
}

}  // namespace borvant
