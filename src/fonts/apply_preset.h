#pragma once
// Applying a font preset to this tool's Tdx: check the preset's font, make safety copies,
// put the matching table-header files in place, rewrite user.ini, and set or clear the
// display-scaling entry of TdxW.exe. Tdx takes the change when it next starts.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "fonts/safety_copies.h"
#include "fonts/user_ini.h"

namespace borvant::tdx {
struct DisplayScalingServices;
struct ProcessListServices;
}  // namespace borvant::tdx

namespace borvant::fonts {

inline constexpr const char* presetAppliedText = "更新成功！为确保生效，请立即重启通达信！";
// The line added after it when a table-header file was not updated, followed by each file
// and its reason.
inline constexpr const char* headersNotUpdatedText = "但以下表头文件未更新，仍是原来的内容：";

// The table-header files a preset replaces in T0002, in the order they are copied.
inline constexpr const char* tableHeaderFiles[] = {"diycol.dat", "col_width.dat"};

struct FontPresetServices {
    std::string toolFolder;  // the folder of the running executable
    std::function<Result<std::string>()> tdxDataPath;  // GetTdxPath
    std::function<bool(const std::string& family)> fontInstalled;
    // Puts a shipped table-header file over the user's (replaceTableHeader).
    std::function<Result<void>(const std::string& src, const std::string& dst)> copyFile;
    std::function<Result<void>(const std::string& toolFolder, bool remove)> updateRegistry;
    std::function<void(std::string_view line)> log;
    SafetyCopyServices safetyCopies;
    UserIniServices userIni;
    // Whether a Tdx runs from a directory (tdx::Installation::tdxRunsFromDirectory).
    std::function<bool(const std::string& tdxDirectory)> tdxRunning;
};

// The real services for a tool in toolFolder; the display-scaling entry and the running-Tdx
// look go through the given services, which the composition root makes once.
FontPresetServices systemFontPresetServices(const std::string& toolFolder,
                                            const tdx::DisplayScalingServices& scaling,
                                            const tdx::ProcessListServices& processes);

// Points a preset's updateRegistry and tdxRunning at the given services.
void useTdxServices(FontPresetServices& preset, const tdx::DisplayScalingServices& scaling,
                    const tdx::ProcessListServices& processes);

// Gives the user's table-header file dst the bytes of the shipped file src, through the
// durable replace of user.ini (platform/file_bytes): a power cut leaves the old file or the
// new one. The files are a few kilobytes.
Result<void> replaceTableHeader(const std::string& src, const std::string& dst);

// The folder below the tool folder that holds the preset's table-header files.
std::string tableHeaderSource(const std::string& toolFolder, const std::string& name);

// The fonts a preset needs, checked as Windows knows their families.
Result<void> checkPresetFont(const std::string& name, const FontPresetServices& system);

// The question the page asks before the preset when this tool's Tdx is running; nothing when
// it is not, or when the preset would stop before changing anything (no Tdx, no font).
std::optional<std::string> tdxRunningQuestion(const std::string& name,
                                              const FontPresetServices& system);

// Applies the preset; on success the text asks the user to restart Tdx, with one more line
// when a table-header file could not be updated. Calls never overlap: a second one waits for
// the first to finish.
Result<std::string> SetFont(const std::string& name, const FontPresetServices& system);

}  // namespace borvant::fonts
