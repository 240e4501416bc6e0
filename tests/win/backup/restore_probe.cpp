// Runs one restore in a fresh process with every real service, as a newly started Borvant
// would (so the screen DPI it reads follows the prefix's LogPixels):
//   restore_probe REPORT_FILE SOURCE TARGET ITEM...
// writes the report (UTF-8) to REPORT_FILE; exit status 0, or 1 when the restore failed.
#include <fstream>
#include <string>
#include <vector>

#include "app/system_services.h"
#include "backup/restore.h"
#include "base/utf16_win.h"
#include "platform/desktop/dpi_awareness.h"

int wmain(int argc, wchar_t** wideArgs) {
    using namespace borvant;
    platform::enableDPIAwareness();
    if (argc < 5) return 2;
    std::vector<std::string> argv;
    for (int i = 0; i < argc; ++i) argv.push_back(narrow(wideArgs[i]));
    // The program's own services; no running tool folder is skipped.
    backup::RestoreServices services = systemServices("").restore;
    std::vector<std::string> items(argv.begin() + 4, argv.end());
    auto report = backup::PerformRestore(argv[2], argv[3], items, services);
    std::ofstream(wideArgs[1], std::ios::binary) << (report ? report.value() : report.error());
    return report ? 0 : 1;
}
