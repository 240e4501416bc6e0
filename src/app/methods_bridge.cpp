// The accelerator's methods: start, stop and probe the bridge server.
#include "app/app.h"

namespace borvant {

void addBridgeMethods(App& app, shell::MethodTable& table) {
    table.add("StartBridge", shell::bindMethod([&app] {
                  auto answer = app.bridge().start();
                  // Runs whatever start answered: the tooltip is set from the port the bridge
                  // listens on, not from the answer.
                  app.showAcceleratorState();
                  return answer;
              }));
    table.add("StopBridge", shell::bindMethod([&app] {
                  auto answer = app.bridge().stop();
                  app.showAcceleratorState();
                  return answer;
              }));
    table.add("CheckBridgeStatus", shell::bindMethod([&app] { return app.bridge().checkStatus(); }));
}

}  // namespace borvant
