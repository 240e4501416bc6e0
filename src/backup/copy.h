#pragma once
// The two copy operations of the whole program. Backup, restore, the timestamped copies of
// Tdx settings files and the font presets all rely on exactly this behaviour.
#include <cstdint>
#include <optional>
#include <string>

#include "backup/progress.h"
#include "platform/result.h"

namespace borvant::backup {

// A folder known by what it is on disk, not by its path text.
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> identityOf(const std::string& path);

struct CopyOptions {
    CopyProgress* progress = nullptr;
    // A folder that a copy never enters: a backup written inside one of its own sources
    // would otherwise copy itself without end.
    std::optional<FolderIdentity> leaveOut;
};

// Copies the content of src to dst, nothing else (no attributes, no times). An existing dst
// takes the new content only once all of it is written; a read-only dst, or one that a
// running program keeps locked, fails and keeps its content.
Result<void> copyFile(const std::string& src, const std::string& dst,
                      const CopyOptions& options = {});

// Copies the folder src into dst, merging: files of dst that src lacks stay, files of the
// same name are overwritten, empty folders are recreated. Entries go in name order and the
// first failure ends the whole copy and is returned; what was copied before stays. Only src
// itself is followed when it is a link: a link inside it is copied as a file.
Result<void> copyDir(const std::string& src, const std::string& dst,
                     const CopyOptions& options = {});

// The files and bytes a copy of path (file or folder) would carry, with the same rules.
void measureCopy(const std::string& path, const CopyOptions& options, std::uint64_t& files,
                 std::uint64_t& bytes);

}  // namespace borvant::backup
