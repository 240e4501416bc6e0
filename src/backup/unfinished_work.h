#pragma once
// The note of the backup or restore that runs, kept in the user's state folder beside the
// diagnostic log, so that the next start can clean up after one that was ended midway (a
// kill, a crash, a power cut) and tell the user: temporary files of an unfinished backup go,
// a restore's staged items go, and an item whose old version was already moved into the
// archive but whose new one was not yet moved in gets its old version back. An undo of a
// restore is noted the same way: an item moved aside whose old version was not yet moved
// back gets it back from the archive.
#include <string>
#include <vector>

#include "base/result.h"

namespace borvant::backup {

struct WorkNote {
    enum class Kind { backup, restore, undo };
    Kind kind = Kind::backup;
    std::string folder;              // the backup folder, or the restore's (or undo's) target
    std::string archive;             // a restore's archive folder
    std::vector<std::string> items;  // a restore's items, normalised
};

// "<folder of the log>/unfinished-work.txt"; empty when the system names no such folder.
std::string defaultWorkNotePath();

// Writes the note (replacing an earlier one); an empty path writes nothing.
Result<void> noteWork(const std::string& notePath, const WorkNote& note);
void clearWorkNote(const std::string& notePath);

std::string workNoteText(const WorkNote& note);
bool parseWorkNote(const std::string& text, WorkNote& note);

// The clean-up after work that the note names, and the note removed. Lines for the user;
// none when no work was left unfinished.
std::vector<std::string> cleanUpUnfinishedWork(const std::string& notePath);

}  // namespace borvant::backup
