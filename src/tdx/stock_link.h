#pragma once
// Linking a stock into Tdx: bring a Tdx window to the front (starting this installation's
// Tdx when none runs) and post the stock message that makes every running Tdx switch.
#include <string>

#include "tdx/tdx_system.h"

namespace borvant::tdx {

inline constexpr const char* linkFailedTitle = "联动通达信失败";
inline constexpr const char* executableMissingText = "未找到通达信主程序: ";
inline constexpr const char* elevatedTdxLinkText =
    "通达信以管理员身份运行，收不到本程序的联动消息。请以普通方式重新启动通达信，或以管理员身份运行本程序。";
inline constexpr std::chrono::milliseconds pauseBeforeMessage{120};

// Takes a normalised code; the tool must sit in a valid Tdx directory.
Result<void> linkStockToTdx(const TdxServices& system, const std::string& toolFolder, const std::string& code);

// For the page and the bridge: nothing comes back; a failure is shown in the message box
// titled "联动通达信失败".
void LinkStock(const TdxServices& system, const std::string& toolFolder, const std::string& code);

}  // namespace borvant::tdx
