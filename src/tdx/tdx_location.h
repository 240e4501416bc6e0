#pragma once
// Where this tool's Tdx lives: the tool sits in a sub-folder ("Borvant工具") of the Tdx
// directory, so the Tdx directory is the parent of the tool's own folder.
#include <string>

#include "base/result.h"

namespace borvant::tdx {

inline constexpr const char* executableName = "TdxW.exe";
inline constexpr const char* dataFolderName = "T0002";
inline constexpr const char* toolPathUnknownText = "无法获取本程序所在的目录";
inline constexpr const char* wrongPlaceText =
    "路径有误，请将本程序放到通达信安装目录的“Borvant工具”文件夹下！";

// The parent of the tool's folder (a drive root stays the root). The tool folder is the
// folder of the running executable; one that is not an absolute path means the system
// could not tell where the executable lies.
Result<std::string> tdxDirectoryOf(const std::string& toolFolder);

// The Tdx directory joined with TdxW.exe, without looking at the disk.
Result<std::string> tdxExecutableOf(const std::string& toolFolder);

// The Tdx data path (the Tdx directory joined with T0002) when the Tdx directory holds a
// file named TdxW.exe in any letter case and a folder named exactly T0002.
Result<std::string> GetTdxPath(const std::string& toolFolder);

}  // namespace borvant::tdx
