#pragma once
// Item paths of the backup list ("../T0002/pad/") turned into places inside a Tdx directory
// or a backup folder, and the checks that keep them there.
#include <string>
#include <string_view>

namespace borvant::backup {

// The item with every backslash turned into a forward slash.
std::string withForwardSlashes(std::string_view item);

// The item's place in a backup folder: one leading "../" removed, native separators.
std::string backupPlaceOf(std::string_view item);

// The item's place in a Tdx directory: trimmed, every leading "../" removed, native
// separators; a trailing separator stays. Empty when nothing is left.
std::string normalizeRestorePath(std::string_view item);

// True when a relative place, once cleaned, names something strictly inside the folder it
// is joined to: not the folder itself, not above it, not on another drive.
bool staysInside(std::string_view relativePlace);

// An item's place as a record or note states it, safe to join to the target and the archive
// and then move or remove: not empty, no ".." step in it (with either separator), and
// strictly inside. A record edited by hand can name anything.
bool isRecordedPlaceInside(std::string_view rel);

}  // namespace borvant::backup
