#pragma once
// The App as tests make it: the shipped settings, but with the bridge on a port the system
// chooses, so that no test takes 127.0.0.1:8796 from a running Borvant or from another test;
// the services of the composition root (systemServices), or a test's own with its fakes in
// the members it replaces.
#include <string>

#include "app/app.h"
#include "app/system_services.h"

namespace borvant::testing_support {

inline AppSettings testAppSettings(std::string toolFolder = ".") {
    AppSettings settings = shippedAppSettings(std::move(toolFolder));
    settings.bridge.port = 0;
    return settings;
}

// Lives for the whole process, as in the program: its tasks may still run after a test has
// seen what it asked for.
inline App& newTestApp(AppSettings settings, SystemServices services) {
    return *new App(std::move(settings), std::move(services));
}
inline App& newTestApp(AppSettings settings) {
    SystemServices services = systemServices(settings.toolFolder);
    return newTestApp(std::move(settings), std::move(services));
}
inline App& newTestApp() { return newTestApp(testAppSettings()); }

}  // namespace borvant::testing_support
