#pragma once
// The file-system calls that copying, backing up and restoring folder trees need, made with
// the system's own calls (CreateFileW/FindFirstFileW on Windows, open/readdir elsewhere).
// Error texts name the operation and the path, then the system's message, e.g.
// "open D:\tdx\T0002\mark.dat: Access denied."
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace borvant::platform {

// What is at a path once links are followed.
struct PathInfo {
    bool isFolder = false;
    unsigned mode = 0755;          // permission bits (POSIX); 0755 on Windows
    std::uint64_t size = 0;        // bytes, for files
    // The same pair for two paths means the same folder or file, whatever the path texts.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

Result<PathInfo> lookUp(const std::string& path);

// True when anything at all is at the path, a dangling link included.
bool anythingAt(const std::string& path);

struct FolderEntry {
    std::string name;
    bool isFolder = false;         // as listed: a link or junction to a folder is not a folder
    std::uint64_t size = 0;        // bytes of a file, as listed (a link's own size)
};

// The entries of a folder without "." and "..", sorted by the bytes of their names.
Result<std::vector<FolderEntry>> listFolder(const std::string& path);

// Creates the folder and any missing parents with the given permission bits; an existing
// folder is fine.
Result<void> makeFolders(const std::string& path, unsigned mode);

// Creates one folder whose parent exists. False (not an error) when something is already
// there, so that callers can pick another name without a race.
Result<bool> makeNewFolder(const std::string& path);

// Removes the path and everything below it; links are removed, never followed. What cannot
// be removed stays, and the first error is returned.
Result<void> removeTree(const std::string& path);

// Called while copying with the bytes written since the last call.
using BytesCopied = std::function<void(std::uint64_t bytes)>;

// What a copy carried: the bytes and the SHA-256 of the content, computed from the bytes as
// they passed through, without reading the file a second time.
struct CopiedContent {
    std::uint64_t size = 0;
    std::string sha256;
};

// Copies the content of src into dst and nothing else (no attributes, no times), except that
// on Linux a new file keeps the executable bits of src.
// Only a regular file is read: a pipe, device or socket is refused at once (reading one could
// wait for ever). An existing dst is opened for writing before anything is written: a
// read-only dst or one that another program keeps locked fails at once and keeps its content.
// The content is always written to a temporary file beside dst ("<dst>.borvant-<id>-<n>.tmp")
// that takes dst's name only once it is complete, so an interruption of the program at any
// moment (a kill, a crash, a full disk) never leaves part of a file under dst's name; a copy
// that cannot be finished removes its temporary file. The data is not flushed before the
// rename (a flush per file would cost a backup of many small files most of its speed), so
// after a power cut the system may keep the name with lost data: a backup's record and a
// restore's check against it find such a file by its size and hash. An existing dst that is a symbolic link keeps being
// one: the content goes to the file it leads to. With `copied`, the size and hash are given.
Result<void> copyFileContent(const std::string& src, const std::string& dst,
                             const BytesCopied& onBytes = {}, CopiedContent* copied = nullptr);

// The size and SHA-256 of a regular file's content, read once.
Result<CopiedContent> hashFileContent(const std::string& path, const BytesCopied& onBytes = {});

// Renames a file or folder within one volume, never replacing what is at `to`: an error when
// something is there.
Result<void> moveWithoutReplacing(const std::string& from, const std::string& to);

// Copies the content of src into a new file dst, written whole beside it first and then put
// in place without replacing anything: false (not an error) when something is already at dst,
// so that the caller can pick another name. Nothing is left behind on failure.
Result<bool> copyToNewFile(const std::string& src, const std::string& dst);

// The name of a temporary file of this process beside path:
// "<path>.borvant-<process id>-<n>.tmp".
std::string temporaryBeside(const std::string& path);

// Removes the temporary files (and a restore's staged folders, named the same way) that
// copies of this program left in the folder when they were ended midway: those whose process
// id names no running copy of this program. Those of this process and of other running copies
// are never touched. Errors are ignored.
void removeStaleTemporaries(const std::string& folder);

// The path of what is at path with every link on the way followed; an error when nothing is
// there.
Result<std::string> resolvedPath(const std::string& path);

// The absolute form of a path, against the process's current folder, lexically cleaned.
Result<std::string> absolutePath(const std::string& path);

}  // namespace borvant::platform
