#pragma once
// The version of Windows the program runs on, as the kernel reports it. GetVersionEx answers
// what the program's manifest claims to support (6.2 for a program that names no newer
// system), so the real figures come from ntdll's RtlGetVersion.
#include <optional>

namespace borvant::platform {

struct WindowsVersion {
    unsigned major = 0, minor = 0, build = 0;
};

// Nothing on other systems, or when the kernel does not answer.
std::optional<WindowsVersion> windowsVersion();

// Windows 10 and 11 both report 10.0; 7, 8 and 8.1 report 6.1, 6.2 and 6.3.
inline bool isWindows10OrLater(const WindowsVersion& version) { return version.major >= 10; }

}  // namespace borvant::platform
