#include "app/system_services.h"

namespace borvant {

SystemServices systemServices(const std::string& toolFolder) {
    SystemServices services;
    services.tdx = tdx::systemTdxServices();
    services.fontPreset = fonts::systemFontPresetServices(toolFolder);
    services.displayScaling = fonts::systemDisplayScalingServices();
    services.processes = backup::systemProcessListServices();
    services.backup = backup::systemBackupServices(toolFolder);
    services.bridge = bridge::systemBridgeServices();

    // backup/ does not know fonts/: the display-scaling pair of the post-restore
    // set-up is joined here.
    services.postRestore = backup::systemSetupServices();
    services.postRestore.systemDPI = [scaling = services.displayScaling] { return fonts::getSystemDPI(scaling); };
    services.postRestore.setDPIAwareRegistry = [scaling = services.displayScaling](const std::string& exe,
                                                                                   bool remove) {
        return fonts::setDPIAwareRegistry(exe, remove, scaling);
    };
    services.restore = backup::systemRestoreServices(toolFolder);
    services.restore.setUp = [setup = services.postRestore](const std::string& target,
                                                           std::vector<std::string>& report) {
        backup::runPostRestoreSetup(target, report, setup);
    };
    return services;
}

}  // namespace borvant
