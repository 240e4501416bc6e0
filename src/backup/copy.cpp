#include "backup/copy.h"

#include "platform/files.h"
#include "platform/path_text.h"

namespace borvant::backup {

bool isBackupFolder(const std::string& folder) {
    return platform::anythingAt(joinPath({folder, backupMarkName}));
}

namespace {

bool isLeftOut(const std::string& folder, const CopyOptions& options) {
    return options.leaveOutBackups && isBackupFolder(folder);
}

// A failed entry: noted and passed over when the caller keeps going, else returned.
Result<void> settle(const std::string& path, Result<void> outcome, const CopyOptions& options) {
    if (outcome || !options.failures) return outcome;
    options.failures->push_back({path, outcome.error()});
    return {};
}

Result<void> copyOneFile(const std::string& src, const std::string& dst,
                         const CopyOptions& options) {
    platform::BytesCopied onBytes;
    if (options.progress)
        onBytes = [progress = options.progress](std::uint64_t n) { progress->bytesCopied(n); };
    auto copied = platform::copyFileContent(src, dst, onBytes);
    if (copied && options.progress) options.progress->fileCopied();
    return copied;
}

Result<void> copyFolder(const std::string& src, const std::string& dst,
                        const CopyOptions& options) {
    auto info = platform::lookUp(src);
    if (!info) return info.failure();
    if (auto made = platform::makeFolders(dst, info.value().mode); !made) return made;
    platform::removeStaleTemporaries(dst);
    auto entries = platform::listFolder(src);
    if (!entries) return entries.failure();
    for (const auto& entry : entries.value()) {
        std::string from = joinPath({src, entry.name});
        std::string to = joinPath({dst, entry.name});
        Result<void> copied;
        if (entry.isFolder) {
            if (isLeftOut(from, options)) continue;
            copied = copyFolder(from, to, options);
        } else {
            copied = copyOneFile(from, to, options);
        }
        if (auto kept = settle(from, std::move(copied), options); !kept) return kept;
    }
    return {};
}

}  // namespace

Result<void> copyFile(const std::string& src, const std::string& dst, const CopyOptions& options) {
    platform::removeStaleTemporaries(parentPath(dst));
    return copyOneFile(src, dst, options);
}

Result<void> copyDir(const std::string& src, const std::string& dst, const CopyOptions& options) {
    return settle(src, copyFolder(src, dst, options), options);
}

void measureCopy(const std::string& path, const CopyOptions& options, std::uint64_t& files,
                 std::uint64_t& bytes) {
    auto info = platform::lookUp(path);
    if (!info) return;
    if (!info.value().isFolder) {
        ++files;
        bytes += info.value().size;
        return;
    }
    auto entries = platform::listFolder(path);
    if (!entries) return;
    for (const auto& entry : entries.value()) {
        std::string child = joinPath({path, entry.name});
        if (entry.isFolder && isLeftOut(child, options)) continue;
        if (entry.isFolder) {
            measureCopy(child, options, files, bytes);
        } else {
            // A link is copied as a file; one that leads nowhere or to a folder still counts
            // as one entry the copy will meet.
            auto file = platform::lookUp(child);
            ++files;
            if (file && !file.value().isFolder) bytes += file.value().size;
        }
    }
}

}  // namespace borvant::backup
