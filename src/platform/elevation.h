#pragma once
// Whether this process runs with an administrator's elevated rights ("run as administrator").
// The web view's runtime then ignores the WEBVIEW2_* environment variables, so the shell hands
// it the browser arguments through its options instead.
namespace borvant::platform {

// False where the system has no such notion.
bool runsElevated();

}  // namespace borvant::platform
