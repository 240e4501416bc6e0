#include "backup/restore_preview.h"

#include <cstdio>
#include <map>

#include "backup/backup_record.h"
#include "backup/item_path.h"
#include "base/page_text.h"
#include "base/path_text.h"
#include "base/text.h"
#include "platform/files/files.h"

namespace borvant::backup {
namespace {

struct FileFacts {
    std::uint64_t size = 0;
};

// Every file below a path (or the path itself when it is a file), by its place relative to
// that path ("" for the file itself), with the size from the listing.
void filesBelow(const std::string& path, const std::string& inner, std::map<std::string, FileFacts>& files) {
    auto info = platform::lookUp(path);
    if (!info) return;
    if (!info.value().isFolder) {
        files[inner] = {info.value().size};
        return;
    }
    auto entries = platform::listFolder(path);
    if (!entries) return;
    for (const auto& entry : entries.value()) {
        std::string child = inner.empty() ? entry.name : inner + "/" + entry.name;
        if (entry.isFolder) filesBelow(joinPath({path, entry.name}), child, files);
        else files[child] = {entry.size};
    }
}


std::string hashOf(const std::string& path) {
    auto content = platform::hashFileContent(path);
    return content ? content.value().sha256 : std::string();
}

std::string sizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (1ull << 30)) std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / double(1ull << 30));
    else if (bytes >= (1ull << 20)) std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1ull << 20));
    else if (bytes >= 1024) std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024.0);
    else std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
}

}  // namespace

std::vector<ItemPreview> previewRestore(const std::string& sourceText, const std::string& targetText,
                                        const std::vector<std::string>& items) {
    std::string source = cleanPath(trimPathSpace(sourceText)), target = cleanPath(trimPathSpace(targetText));
    auto record = readBackupRecord(source);
    std::map<std::string, std::string> recordedHash;
    if (record && record->state == BackupRecord::State::finished)
        for (const auto& file : record->files) recordedHash[file.path] = file.sha256;

    std::vector<ItemPreview> preview;
    for (const auto& item : items) {
        std::string rel = normalizeRestorePath(item);
        if (rel.empty() || !staysInside(rel)) continue;
        ItemPreview p{rel};
        std::string src = joinPath({source, rel}), dst = joinPath({target, rel});
        if (!platform::lookUp(src)) {
            preview.push_back(p);
            continue;
        }
        std::map<std::string, FileFacts> from, to;
        filesBelow(src, "", from);
        filesBelow(dst, "", to);
        for (const auto& [inner, facts] : from) {
            ++p.files;
            p.bytes += facts.size;
        }
        if (!platform::anythingAt(dst)) {
            p.kind = ItemPreview::Kind::added;
            p.filesDiffering = p.files;
            p.bytesDiffering = p.bytes;
            preview.push_back(p);
            continue;
        }
        std::string form = recordFormOf(rel);
        for (const auto& [inner, facts] : from) {
            auto there = to.find(inner);
            bool same = there != to.end() && there->second.size == facts.size;
            if (same) {
                std::string name = inner.empty() ? form : form + "/" + inner;
                auto recorded = recordedHash.find(name);
                std::string sourceHash = recorded != recordedHash.end()
                                             ? recorded->second
                                             : hashOf(inner.empty() ? src : joinPath({src, inner}));
                same = sourceHash == hashOf(inner.empty() ? dst : joinPath({dst, inner}));
            }
            if (!same) {
                ++p.filesDiffering;
                p.bytesDiffering += facts.size;
            }
        }
        for (const auto& [inner, facts] : to) {
            if (from.count(inner)) continue;
            ++p.filesDiffering;  // only the target has it: it goes into the archive
            p.bytesDiffering += facts.size;
        }
        p.kind = p.filesDiffering ? ItemPreview::Kind::replaced : ItemPreview::Kind::unchanged;
        preview.push_back(p);
    }
    return preview;
}

std::string previewText(const std::string& source, const std::string& target,
                        const std::vector<ItemPreview>& preview) {
    std::string text = "数据来源：" + escapedForPage(cleanPath(trimPathSpace(source))) + "<br />目标位置：" +
                       escapedForPage(cleanPath(trimPathSpace(target))) + "<br />";
    int added = 0, replaced = 0, unchanged = 0, missing = 0;
    std::uint64_t files = 0, bytes = 0;
    for (const auto& p : preview) {
        std::string line = escapedForPage(p.rel) + "：";
        switch (p.kind) {
            case ItemPreview::Kind::added:
                ++added;
                line += "新增，" + std::to_string(p.files) + " 个文件，" + sizeText(p.bytes);
                break;
            case ItemPreview::Kind::replaced:
                ++replaced;
                line += "替换，" + std::to_string(p.filesDiffering) + " 个文件不同，" + sizeText(p.bytesDiffering) +
                        "（原来的移入存档）";
                break;
            case ItemPreview::Kind::unchanged:
                ++unchanged;
                line += "相同，无变化";
                break;
            case ItemPreview::Kind::missing:
                ++missing;
                line += "数据来源里没有，跳过";
                break;
        }
        if (p.kind != ItemPreview::Kind::missing) {
            files += p.files;
            bytes += p.bytes;
        }
        text += line + "<br />";
    }
    text += "合计：新增 " + std::to_string(added) + " 项，替换 " + std::to_string(replaced) + " 项，相同 " +
            std::to_string(unchanged) + " 项，来源缺少 " + std::to_string(missing) + " 项；将复制 " +
            std::to_string(files) + " 个文件，" + sizeText(bytes) + "。";
    return text;
}

}  // namespace borvant::backup
