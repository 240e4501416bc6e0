#pragma once
// A backup's record: the mark file "Borvant备份.txt" in the backup folder. It is written when
// the backup starts, saying the backup is unfinished (so that a later backup already leaves
// the folder out), and replaced as the backup's last step by the record of every file copied
// (its size and SHA-256, computed while copying) and of what failed. A folder whose record
// does not say "完成" is an unfinished backup. Marks of earlier versions hold only the two
// lines of text; they stay marks, without a file list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/copy.h"
#include "base/result.h"

namespace borvant::backup {

struct RecordedFile {
    std::string path;  // relative to the backup folder, "/" separators
    std::uint64_t size = 0;
    std::string sha256;
};

struct BackupRecord {
    enum class State { earlierVersion, unfinished, finished };
    State state = State::unfinished;
    std::vector<RecordedFile> files;
    std::vector<CopyFailure> failures;  // relative paths where they lie inside the Tdx
};

std::string backupRecordText(const BackupRecord& record);

// The record read back; nothing when the text is no mark of this program's at all.
std::optional<BackupRecord> parseBackupRecord(const std::string& text);

// The record of a folder; nothing when it has none (another Tdx, any other folder).
std::optional<BackupRecord> readBackupRecord(const std::string& folder);

// Replaces the folder's record whole (a temporary file that takes its name when complete).
Result<void> writeBackupRecord(const std::string& folder, const BackupRecord& record);

// The page's text for a source that is an unfinished backup.
inline constexpr const char* unfinishedBackupText =
    "数据来源是一个未完成的备份（备份被中断或停止，记录没有写完），其中的文件可能不全。";

// An item's place in a backup record: "/" separators, no trailing separator.
std::string recordFormOf(const std::string& rel);

// Paths in records are written with "%" escapes for the characters that end a field.
std::string escapedRecordField(const std::string& text);
std::string unescapedRecordField(const std::string& text);

}  // namespace borvant::backup
