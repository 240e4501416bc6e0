#include "app/system_services.h"

namespace borvant {

SystemServices systemServices(const std::string& toolFolder) {
    SystemServices services;
    services.tdx = tdx::systemTdxServices();
    services.fontPreset = fonts::systemFontPresetServices(toolFolder);
    services.displayScaling = tdx::systemDisplayScalingServices();
    services.processes = tdx::systemProcessListServices();
    services.backup = backup::systemBackupServices(toolFolder);
    services.bridge = bridge::systemBridgeServices();

    // The post-restore set-up writes the same display-scaling entry as a preset.
    services.postRestore = backup::systemSetupServices();
    services.postRestore.systemDPI = [scaling = services.displayScaling] { return tdx::getSystemDPI(scaling); };
    services.postRestore.setDPIAwareRegistry = [scaling = services.displayScaling](const std::string& exe,
                                                                                   bool remove) {
        return tdx::setDPIAwareRegistry(exe, remove, scaling);
    };
    services.restore = backup::systemRestoreServices(toolFolder);
    services.restore.setUp = [setup = services.postRestore](const std::string& target,
                                                           std::vector<std::string>& report) {
        backup::runPostRestoreSetup(target, report, setup);
    };
    return services;
}

}  // namespace borvant
