#include "app/system_services.h"

namespace borvant {

namespace {

// The post-restore set-up writes the same display-scaling entry as a preset.
backup::SetupServices withDisplayScaling(backup::SetupServices setup, const tdx::DisplayScalingServices& scaling) {
    setup.systemDPI = [scaling] { return tdx::getSystemDPI(scaling); };
    setup.setDPIAwareRegistry = [scaling](const std::string& exe, bool remove) {
        return tdx::setDPIAwareRegistry(exe, remove, scaling);
    };
    return setup;
}

// A restore's set-up is the post-restore steps.
void setUpWith(backup::RestoreServices& restore, backup::SetupServices setup) {
    restore.setUp = [setup = std::move(setup)](const std::string& target, std::vector<std::string>& report) {
        backup::runPostRestoreSetup(target, report, setup);
    };
}

}  // namespace

SystemServices systemServices(const std::string& toolFolder) {
    SystemServices services;
    services.tdx = tdx::systemTdxServices();
    services.displayScaling = tdx::systemDisplayScalingServices();
    services.processes = tdx::systemProcessListServices();
    services.fontPreset = fonts::systemFontPresetServices(toolFolder, services.displayScaling, services.processes);
    services.backup = backup::systemBackupServices(toolFolder);
    services.bridge = bridge::systemBridgeServices();
    services.postRestore = withDisplayScaling(backup::systemSetupServices(), services.displayScaling);
    services.restore = backup::systemRestoreServices(toolFolder);
    setUpWith(services.restore, services.postRestore);
    return services;
}

fonts::FontPresetServices presetServices(const SystemServices& services) {
    fonts::FontPresetServices preset = services.fontPreset;
    fonts::useTdxServices(preset, services.displayScaling, services.processes);
    return preset;
}

backup::RestoreServices restoreServices(const SystemServices& services) {
    backup::RestoreServices restore = services.restore;
    setUpWith(restore, withDisplayScaling(services.postRestore, services.displayScaling));
    return restore;
}

}  // namespace borvant
