#pragma once
// One Tdx installation: the Tdx directory, its executable TdxW.exe and its data path T0002.
// This tool sits in a sub-folder ("Borvant工具") of the Tdx directory, so the tool's own
// installation is the parent of the tool's folder; a restore names another one by its
// directory.
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process/processes.h"

namespace borvant::tdx {

inline constexpr const char* executableName = "TdxW.exe";
inline constexpr const char* dataFolderName = "T0002";
inline constexpr const char* toolPathUnknownText = "无法获取本程序所在的目录";
inline constexpr const char* wrongPlaceText =
    "路径有误，请将本程序放到通达信安装目录的“Borvant工具”文件夹下！";

// The running processes, as the question whether a Tdx runs from a directory needs them.
struct ProcessListServices {
    std::function<std::vector<platform::RunningProcess>()> snapshot;
    std::function<Result<std::string>(platform::ProcessId)> imagePath;
};

ProcessListServices systemProcessListServices();

// What a directory holds of a Tdx, read from one listing.
struct TdxEntries {
    bool executable = false;  // a file named TdxW.exe in any letter case
    bool dataFolder = false;  // a folder named exactly T0002
    // A Tdx directory holds both.
    bool isTdxDirectory() const { return executable && dataFolder; }
};

class Installation {
public:
    // The installation of a directory as given; nothing is checked on disk.
    explicit Installation(std::string directory) : directory_(std::move(directory)) {}

    // This tool's installation: the parent of the tool's folder (a drive root stays the root).
    // The tool folder is the folder of the running executable; one that is not an absolute
    // path means the system could not tell where the executable lies.
    static Result<Installation> ofTool(const std::string& toolFolder);

    const std::string& directory() const { return directory_; }
    // The directory joined with TdxW.exe, without looking at the disk.
    std::string executable() const;
    // The directory joined with T0002, without looking at the disk.
    std::string dataPath() const;

    // The directory's entries that make it a Tdx directory; the listing's error when it
    // cannot be read.
    Result<TdxEntries> entries() const;

    // Start and close act on exactly this executable: true when a process's executable path
    // equals this installation's TdxW.exe as text under simple case folding (another written
    // form of the same folder does not match).
    bool isOwnExecutable(const std::string& processPath) const;

    // A restore into this directory or a font preset for it waits while Tdx runs: true when a
    // process named TdxW.exe (any letter case) runs from this directory, the same folder by
    // its absolute path (letter case ignored) or on disk.
    bool tdxRunsFromDirectory(const ProcessListServices& processes) const;

private:
    std::string directory_;
};

// The data path of this tool's installation when that is a Tdx directory.
Result<std::string> GetTdxPath(const std::string& toolFolder);

}  // namespace borvant::tdx
