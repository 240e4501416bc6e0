// Runs one restore in a fresh process with every real service, as a newly started Borvant
// would (so the screen DPI it reads follows the prefix's LogPixels):
//   restore_probe REPORT_FILE SOURCE TARGET ITEM...
// writes the report (UTF-8) to REPORT_FILE; exit status 0, or 1 when the restore failed.
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "backup/post_restore.h"
#include "backup/restore.h"
#include "base/utf16_win.h"
#include "fonts/display_scaling.h"
#include "platform/dpi_awareness.h"

int wmain(int argc, wchar_t** wideArgs) {
    using namespace borvant;
    platform::enableDPIAwareness();
    if (argc < 5) return 2;
    std::vector<std::string> argv;
    for (int i = 0; i < argc; ++i) argv.push_back(narrow(wideArgs[i]));
    backup::RestoreServices services;
    services.localNow = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_s(&local, &now);
        return local;
    };
    auto setup = backup::systemSetupServices(
        [] { return fonts::getSystemDPI(); },
        [](const std::string& exe, bool remove) { return fonts::setDPIAwareRegistry(exe, remove); });
    services.setUp = [&](const std::string& target, std::vector<std::string>& report) {
        backup::runPostRestoreSetup(target, report, setup);
    };
    std::vector<std::string> items(argv.begin() + 4, argv.end());
    auto report = backup::PerformRestore(argv[2], argv[3], items, services);
    std::ofstream(wideArgs[1], std::ios::binary) << (report ? report.value() : report.error());
    return report ? 0 : 1;
}
