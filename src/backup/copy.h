#pragma once
// The two copy operations of the whole program. Backup, restore, the timestamped copies of
// Tdx settings files and the font presets all rely on exactly this behaviour.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup/progress.h"
#include "base/result.h"
#include "platform/files/files.h"

namespace borvant::backup {

// The file a backup writes into its folder when it makes it. A later backup never copies a
// folder that holds one, so backups kept inside a backed-up folder do not nest.
inline constexpr const char* backupMarkName = "Borvant备份.txt";
inline constexpr const char* backupMarkText =
    "此文件夹是 Borvant 制作的通达信数据备份。\r\n再次备份时，带有此文件的文件夹不会被复制进新的备份。\r\n";

bool isBackupFolder(const std::string& folder);

// One entry that a copy could not carry over.
struct CopyFailure {
    std::string path;    // the source entry
    std::string reason;  // the error's text
};

// One file a copy wrote, with what it carried.
struct CopiedEntry {
    std::string destination;
    platform::CopiedContent content;
};

// The error of a copy that was asked to stop; it stops before the next file.
inline constexpr const char* stoppedText = "已停止";

struct CopyOptions {
    CopyProgress* progress = nullptr;
    // When set, every file written is added here with its size and hash.
    std::vector<CopiedEntry>* copied = nullptr;
    // When set and true, the copy ends before the next file with stoppedText.
    const std::atomic<bool>* stop = nullptr;
    // Folders made by a backup are left out of the copy.
    bool leaveOutBackups = false;
    // When set, a folder copy goes on past an entry that fails (the rest of the folder is
    // still copied) and each failure is added here; copyDir then returns success.
    std::vector<CopyFailure>* failures = nullptr;
};

// Copies the content of src to dst, nothing else (no attributes, no times). An existing dst
// takes the new content only once all of it is written; a read-only dst, or one that a
// running program keeps locked, fails and keeps its content. Only regular files are copied.
Result<void> copyFile(const std::string& src, const std::string& dst,
                      const CopyOptions& options = {});

// Copies the folder src into dst, merging: files of dst that src lacks stay, files of the
// same name are overwritten, empty folders are recreated. Entries go in name order; without
// a failure list the first failure ends the whole copy and is returned, and what was copied
// before stays. Only src itself is followed when it is a link: a link inside it is copied as
// a file.
Result<void> copyDir(const std::string& src, const std::string& dst,
                     const CopyOptions& options = {});

bool stopRequested(const CopyOptions& options);

// The files and bytes a copy of path (file or folder) would carry, with the same rules.
// Counted from the folder listings, which carry the sizes: no file is opened.
void measureCopy(const std::string& path, const CopyOptions& options, std::uint64_t& files,
                 std::uint64_t& bytes);
// The same for a folder's content, calling `counted` after each folder listed, so that the
// caller can show the figures as they grow.
void measureFolder(const std::string& path, const CopyOptions& options, std::uint64_t& files,
                   std::uint64_t& bytes, const std::function<void()>& counted = {});

}  // namespace borvant::backup
