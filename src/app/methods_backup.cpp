// The page's methods of backup and restore; the work is done in src/backup. Both send
// progress events ("backup-progress", "restore-progress") with the files and bytes done of
// the total while they copy, and only one of them runs at a time.
#include <ctime>
#include <memory>

#include "app/app.h"
#include "app/tdx_running_answer.h"
#include "backup/backup.h"
#include "backup/post_restore.h"
#include "backup/restore.h"
#include "backup/tdx_running.h"
#include "backup/work_slot.h"
#include "fonts/display_scaling.h"
#include "platform/known_folders.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "tdx/tdx_location.h"

namespace borvant {
namespace {

std::tm localNow() {
    // std::localtime shares one result between threads; the lock makes the copy safe.
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::time_t now = std::time(nullptr);
    return *std::localtime(&now);
}

backup::CopyProgress::Report progressEvents(App& app, const std::string& event) {
    return [&app, event](const backup::ProgressFigures& f) {
        if (auto* ctx = app.window())
            ctx->emit(event, {{"filesDone", f.filesDone},
                              {"filesTotal", f.filesTotal},
                              {"bytesDone", f.bytesDone},
                              {"bytesTotal", f.bytesTotal}});
    };
}

Result<std::string> selectFolder(App& app, const std::string& title) {
    auto* ctx = app.window();
    if (!ctx) return fail("窗口尚未就绪");
    return ctx->chooseFolder(title.empty() ? "选择文件夹" : title);
}

}  // namespace

void addBackupMethods(App& app, shell::MethodTable& table) {
    auto slot = std::make_shared<backup::WorkSlot>();

    table.add("GetDefaultBackupPath", shell::bindMethod([] {
                  return backup::GetDefaultBackupPath(platform::documentsFolder());
              }));
    table.add("SelectBackupFolder",
              shell::bindMethod([&app] { return selectFolder(app, "选择备份保存路径"); }));
    table.add("SelectFolder",
              shell::bindMethod([&app](std::string title) { return selectFolder(app, title); }));

    // The backup folder's path when everything was backed up; otherwise {"folder", "report"},
    // the report naming what could not be backed up and why.
    table.add("PerformBackup",
              shell::bindMethod([&app, slot](std::string backupPath,
                                             std::vector<std::string> items) -> Result<nlohmann::json> {
                  auto hold = slot->take();
                  if (!hold) return hold.failure();
                  backup::BackupServices services;
                  services.toolFolder = app.toolFolder();
                  services.tdxPath = [&app] { return tdx::GetTdxPath(app.toolFolder()); };
                  services.localNow = localNow;
                  services.log = [](const std::string& line) { logLine(line); };
                  services.progress = progressEvents(app, "backup-progress");
                  auto made = backup::PerformBackup(backupPath, items, services);
                  if (!made) return made.failure();
                  if (made.value().failures.empty()) return nlohmann::json(made.value().folder);
                  std::string tdxDirectory = parentPath(app.toolFolder());
                  return nlohmann::json{{"folder", made.value().folder},
                                        {"report", backup::backupFailureReport(made.value(), tdxDirectory)}};
              }));

    table.add("GetDefaultRestoreTargetPath", shell::bindMethod([&app] {
                  return backup::GetDefaultRestoreTargetPath(tdx::GetTdxPath(app.toolFolder()));
              }));
    // The page passes the chosen items too, so that the check can warn of an item that would
    // delete the source.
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

    auto restore = [&app, slot](const std::string& source, const std::string& target,
                                const std::vector<std::string>& items) -> Result<nlohmann::json> {
        auto hold = slot->take();
        if (!hold) return hold.failure();
        auto setup = backup::systemSetupServices(
            [] { return fonts::getSystemDPI(); },
            [](const std::string& exe, bool remove) { return fonts::setDPIAwareRegistry(exe, remove); });
        backup::RestoreServices services;
        services.localNow = localNow;
        services.progress = progressEvents(app, "restore-progress");
        services.setUp = [setup](const std::string& folder, std::vector<std::string>& report) {
            backup::runPostRestoreSetup(folder, report, setup);
        };
        auto report = backup::PerformRestore(source, target, items, services);
        if (!report) return report.failure();
        return nlohmann::json(report.value());
    };
    table.add("PerformRestore",
              withConfirmation(
                  shell::bindMethod([restore](std::string source, std::string target,
                                              std::vector<std::string> items) -> Result<nlohmann::json> {
                      if (auto question = backup::restoreTdxRunningQuestion(target, backup::systemProcessList()))
                          return tdxRunningAnswer(*question);
                      return restore(source, target, items);
                  }),
                  shell::bindMethod([restore](std::string source, std::string target,
                                              std::vector<std::string> items) {
                      return restore(source, target, items);
                  })));
}

}  // namespace borvant
