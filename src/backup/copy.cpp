#include "backup/copy.h"

#include "base/path_text.h"
#include "platform/files/files.h"

namespace borvant::backup {

bool isBackupFolder(const std::string& folder) {
    return platform::anythingAt(joinPath({folder, backupMarkName}));
}

bool stopRequested(const CopyOptions& options) { return options.stop && options.stop->load(); }

namespace {

bool isLeftOut(const std::string& folder, const CopyOptions& options) {
    return options.leaveOutBackups && isBackupFolder(folder);
}

// A failed entry: noted and passed over when the caller keeps going, else returned. A stop
// is never passed over.
Result<void> settle(const std::string& path, Result<void> outcome, const CopyOptions& options) {
    if (outcome || !options.failures || stopRequested(options)) return outcome;
    options.failures->push_back({path, outcome.error()});
    return {};
}

Result<void> copyOneFile(const std::string& src, const std::string& dst,
                         const CopyOptions& options) {
    if (stopRequested(options)) return fail(stoppedText);
    platform::BytesCopied onBytes;
    if (options.progress)
        onBytes = [progress = options.progress](std::uint64_t n) { progress->bytesCopied(n); };
    platform::CopiedContent content;
    auto copied = platform::copyFileContent(src, dst, onBytes, options.copied ? &content : nullptr);
    if (copied && options.progress) options.progress->fileCopied();
    if (copied && options.copied) options.copied->push_back({dst, std::move(content)});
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
    measureFolder(path, options, files, bytes);
}

void measureFolder(const std::string& path, const CopyOptions& options, std::uint64_t& files,
                   std::uint64_t& bytes, const std::function<void()>& counted) {
    auto entries = platform::listFolder(path);
    if (!entries) return;
    for (const auto& entry : entries.value()) {
        if (stopRequested(options)) return;
        std::string child = joinPath({path, entry.name});
        if (entry.isFolder) {
            if (!isLeftOut(child, options)) measureFolder(child, options, files, bytes, counted);
            continue;
        }
        // The listing carries the sizes: no file is opened. A link counts with its own size.
        ++files;
        bytes += entry.size;
    }
    if (counted) counted();
}

}  // namespace borvant::backup
