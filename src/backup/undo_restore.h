#pragma once
// "撤销上次恢复": the last restore into a target undone in one step from its archive's record.
// Each item it replaced gets its old version back from the archive (a rename, so byte for
// byte), each item it added goes. Refused, with nothing changed, when a restored item has
// changed since the restore (its files no longer match the sizes and hashes recorded), or
// when the record names a place outside the target.
#include <string>

#include "base/result.h"

namespace borvant::backup {

// The archive folder of the last restore into the target that left a record; empty when none.
std::string lastRestoreArchive(const std::string& target);

// Undoes the last restore; the report, one line per item. While it runs, the work note (may
// be empty) names it, for the next start's clean-up after a kill.
Result<std::string> UndoLastRestore(const std::string& target, const std::string& workNote = {});

}  // namespace borvant::backup
