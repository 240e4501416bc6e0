#pragma once
// A restore's record, "Borvant恢复记录.txt" in its archive folder: which items it replaced
// (their old versions lie in the archive) and which did not exist before, and every file it
// put in place with its size and SHA-256, so that an undo can tell whether the target changed
// since. Rewritten after each item, so that it is true at any moment.
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_record.h"
#include "base/result.h"

namespace borvant::backup {

inline constexpr const char* restoreRecordName = "Borvant恢复记录.txt";

struct RestoredItem {
    std::string rel;        // normalised, as in the report
    bool replaced = false;  // an old version was moved into the archive
    std::vector<RecordedFile> files;  // what the restore put there, relative to the item
};

struct RestoreRecord {
    enum class State { running, finished, interrupted, undone };
    State state = State::running;
    std::string source;
    std::vector<RestoredItem> items;
};

std::string restoreRecordText(const RestoreRecord& record);
std::optional<RestoreRecord> parseRestoreRecord(const std::string& text);
std::optional<RestoreRecord> readRestoreRecord(const std::string& archive);
Result<void> writeRestoreRecord(const std::string& archive, const RestoreRecord& record);

// A running record becomes an interrupted one (the next start after a kill).
void markRestoreRecordInterrupted(const std::string& archive);

}  // namespace borvant::backup
