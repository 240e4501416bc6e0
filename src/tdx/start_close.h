#pragma once
// The panel's two buttons: bring this installation's Tdx to the front (starting it when it
// does not run) and end it. Only processes whose executable is this installation's own
// (Installation::isOwnExecutable) count; a Tdx of another installation is left alone.
#include <string>

#include "tdx/tdx_system.h"

namespace borvant::tdx {

inline constexpr const char* alreadyRunningText = "通达信已运行";
inline constexpr const char* startedText = "通达信已启动";
inline constexpr const char* notRunningText = "通达信未运行";
inline constexpr const char* noneOfThisInstallationText = "未找到对应目录下的通达信进程";
inline constexpr const char* elevatedTdxCloseText =
    "通达信以管理员身份运行，本程序无权退出它。请在通达信中退出，或以管理员身份运行本程序。";

Result<std::string> ActivateOrStartTdx(const TdxServices& system, const std::string& toolFolder);

// Ends every process of this installation at once (no close request) and says how many; when
// none could be ended because they run elevated and this program does not, says so.
Result<std::string> CloseTdx(const TdxServices& system, const std::string& toolFolder);

}  // namespace borvant::tdx
