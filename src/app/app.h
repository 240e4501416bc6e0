#pragma once
// The one application object: the page calls its exported methods by name through the
// shell. It lives for the whole process.
#include <mutex>
#include <string>

#include "shell/method_table.h"
#include "shell/shell.h"

namespace borvant {

class App {
public:
    explicit App(std::string toolFolder) : toolFolder_(std::move(toolFolder)) {}

    // The shell's start-up hook, on a task of its own.
    void startup(shell::Context& context);

    // Every method the page may call, by name.
    shell::MethodTable methodTable();

    const std::string& toolFolder() const { return toolFolder_; }

    std::mutex mu;                     // guards ctx and windowPending
    shell::Context* ctx = nullptr;     // empty until start-up stores it, then never changed
    bool windowPending = false;        // a request to show the window arrived before ctx

private:
    std::string toolFolder_;           // the folder of the running executable, or "."
};

// Each subsystem's methods, added to the table by App::methodTable().
void addTdxMethods(App& app, shell::MethodTable& table);

}  // namespace borvant
