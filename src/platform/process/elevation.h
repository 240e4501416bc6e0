#pragma once
// Whether a process runs with an administrator's elevated rights ("run as administrator").
// The web view's runtime then ignores the WEBVIEW2_* environment variables, so the shell hands
// it the browser arguments through its options instead; and a window of an elevated program
// does not receive the messages that an unelevated one posts to it.
#include <optional>

#include "platform/process/processes.h"

namespace borvant::platform {

// This process. False where the system has no such notion.
bool runsElevated();

// Another process, through a query that is allowed across integrity levels; nothing when the
// system does not say (the process has ended, or belongs to another account). False where the
// system has no such notion.
std::optional<bool> processRunsElevated(ProcessId id);

}  // namespace borvant::platform
