#include "app/main_sequence.h"
#include "platform/process/crash_trace.h"
#include "platform/process/exit_process.h"

// The process ends at once with the sequence's status: the bridge, the tray and page calls
// run on detached tasks to the end, so running the static destructors under them (as a
// return from main would) could crash a program that is only quitting.
int main() {
    // First, so that a crash anywhere later leaves its trace beside the log.
    borvant::platform::installCrashTrace();
    borvant::initialiseProcess();
    borvant::platform::exitProcess(borvant::runMainSequence());
}
