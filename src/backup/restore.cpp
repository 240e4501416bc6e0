#include "backup/restore.h"

#include <cstdio>

#include "backup/copy.h"
#include "backup/item_path.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "tdx/case_folding.h"

namespace borvant::backup {

std::string GetDefaultRestoreTargetPath(const Result<std::string>& tdxPath) {
    if (!tdxPath) return {};
    return parentPath(tdxPath.value());
}

bool containsTdxExecutable(const std::string& folder) {
    auto entries = platform::listFolder(folder);
    if (!entries) return false;
    for (const auto& entry : entries.value())
        if (!entry.isFolder && equalFold(entry.name, "TdxW.exe")) return true;
    return false;
}

Result<void> validateRestoreTargetDir(const std::string& folder) {
    auto entries = platform::listFolder(folder);
    if (!entries) return fail(targetWithoutTdxText);
    bool hasExecutable = false, hasDataFolder = false;
    for (const auto& entry : entries.value()) {
        if (!entry.isFolder && equalFold(entry.name, "TdxW.exe")) hasExecutable = true;
        if (entry.isFolder && entry.name == "T0002") hasDataFolder = true;
    }
    if (!hasExecutable) return fail(targetWithoutTdxText);
    if (!hasDataFolder) return fail(notATdxDirectoryText);
    return {};
}

bool isSameRestorePath(const std::string& a, const std::string& b) {
    auto absoluteA = platform::absolutePath(a);
    auto absoluteB = platform::absolutePath(b);
    if (!absoluteA || !absoluteB) return equalFold(cleanPath(a), cleanPath(b));
    return equalFold(absoluteA.value(), absoluteB.value());
}

namespace {

// The path text or one of its parents is the folder, by text (letter case ignored) or by
// what it is on disk.
bool underByParents(const std::string& inner, const std::string& outer,
                    const Result<platform::PathInfo>& outerInfo) {
    for (std::string p = inner;;) {
        if (equalFold(p, outer)) return true;
        if (outerInfo) {
            auto info = platform::lookUp(p);
            if (info && info.value().volume == outerInfo.value().volume &&
                info.value().index == outerInfo.value().index)
                return true;
        }
        std::string parent = parentPath(p);
        if (parent == p || parent.empty()) return false;
        p = parent;
    }
}

}  // namespace

bool liesWithin(const std::string& path, const std::string& folder) {
    auto inner = platform::absolutePath(path);
    auto outer = platform::absolutePath(folder);
    if (!inner || !outer) return false;
    auto outerInfo = platform::lookUp(outer.value());
    if (underByParents(inner.value(), outer.value(), outerInfo)) return true;
    // A path through a link lies where the link leads.
    auto resolved = platform::resolvedPath(inner.value());
    return resolved && underByParents(resolved.value(), outer.value(), outerInfo);
}

std::vector<std::string> itemsOverlappingSource(const std::string& source,
                                                const std::string& target,
                                                const std::vector<std::string>& items) {
    std::vector<std::string> overlapping;
    for (const auto& item : items) {
        std::string rel = normalizeRestorePath(item);
        if (rel.empty() || !staysInside(rel)) continue;
        std::string dst = joinPath({target, rel});
        if (liesWithin(source, dst) || liesWithin(dst, source)) overlapping.push_back(rel);
    }
    return overlapping;
}

namespace {

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : "、") + name;
    return text;
}

}  // namespace

std::string ValidateRestorePaths(const std::string& source, const std::string& target,
                                 const std::vector<std::string>& items) {
    std::string from = trimSpace(source), to = trimSpace(target);
    if (from.empty() || to.empty()) return {};
    from = cleanPath(from);
    to = cleanPath(to);
    auto entries = platform::listFolder(from);
    if (!entries || entries.value().empty()) return "数据来源位置没有数据，请重新选择！";
    if (isSameRestorePath(from, to)) return "数据源和目标位置相同，请修正位置！";
    if (!containsTdxExecutable(to)) return targetWithoutTdxText;
    if (auto overlapping = itemsOverlappingSource(from, to, items); !overlapping.empty())
        return "数据来源与目标里要替换的 " + escapedForPage(joinedNames(overlapping)) +
               " 重叠！<br />恢复会先移走目标里的这些项目，数据来源也会随之被删除。<br />"
               "请把备份移到目标通达信目录之外，或不选这些项目。";
    return {};
}

std::string archiveFolderName(const std::tm& when) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d-%02d%02d", when.tm_year % 100,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min);
    return std::string("_存档.") + stamp;
}

namespace {

// A new archive folder of its own: a second restore in the same minute gets "-2", "-3"…
// so that the first restore's archive is never written over.
Result<std::string> makeArchiveFolder(const std::string& target, const std::tm& when) {
    std::string base = joinPath({target, archiveFolderName(when)});
    for (int n = 1; n < 1000; ++n) {
        std::string folder = n == 1 ? base : base + "-" + std::to_string(n);
        auto made = platform::makeNewFolder(folder);
        if (!made) return wrap("创建目标存档目录失败: ", made.error());
        if (made.value()) return folder;
    }
    return fail("创建目标存档目录失败: 同一分钟内的存档目录过多");
}

Result<void> copyEither(const std::string& from, const std::string& to, bool isFolder,
                        const CopyOptions& options) {
    return isFolder ? copyDir(from, to, options) : copyFile(from, to, options);
}

// The files and bytes the restore will copy: each source item, and each target item that
// goes into the archive first.
void measureItems(const std::string& source, const std::string& target,
                  const std::vector<std::string>& items, CopyProgress& progress) {
    CopyOptions plain;
    for (const auto& item : items) {
        std::string rel = normalizeRestorePath(item);
        if (rel.empty() || !staysInside(rel)) continue;
        std::uint64_t files = 0, bytes = 0;
        std::string src = joinPath({source, rel});
        if (!platform::lookUp(src)) continue;
        measureCopy(src, plain, files, bytes);
        measureCopy(joinPath({target, rel}), plain, files, bytes);
        progress.addTotal(files, bytes);
    }
}

}  // namespace

Result<std::string> PerformRestore(const std::string& sourceText, const std::string& targetText,
                                   const std::vector<std::string>& items,
                                   const RestoreServices& services) {
    std::string source = trimSpace(sourceText), target = trimSpace(targetText);
    if (source.empty()) return fail("请先选择恢复来源目录");
    if (target.empty()) return fail("请先选择要导入的目标版本通达信");
    source = cleanPath(source);
    target = cleanPath(target);
    if (items.empty()) return fail("请至少选择一个恢复内容");
    auto sourceInfo = platform::lookUp(source);
    if (!sourceInfo || !sourceInfo.value().isFolder) return fail("恢复来源目录无效");
    if (auto valid = validateRestoreTargetDir(target); !valid) return valid.failure();
    if (isSameRestorePath(source, target)) return fail("恢复来源目录与目标目录不能相同");
    if (auto overlapping = itemsOverlappingSource(source, target, items); !overlapping.empty()) {
        std::string refusal;
        for (const auto& rel : overlapping)
            refusal += "拒绝恢复 " + rel + "：数据来源与目标里的这一项重叠，替换它会删除数据来源本身\n";
        return fail(refusal + "恢复已取消，没有改动任何文件。请把备份移到目标通达信目录之外，或不选上述项目。");
    }
    auto archive = makeArchiveFolder(target, services.localNow());
    if (!archive) return archive.failure();

    std::vector<std::string> report = {"恢复来源: " + source, "恢复目标: " + target,
                                       "目标存档: " + archive.value()};
    CopyProgress progress(services.progress);
    CopyOptions options;
    if (services.progress) {
        options.progress = &progress;
        measureItems(source, target, items, progress);
    }

    int restored = 0;
    for (const auto& item : items) {
        std::string rel = normalizeRestorePath(item);
        if (rel.empty()) continue;
        // An item naming the target itself or a place above it would archive and remove the
        // whole Tdx directory.
        if (!staysInside(rel)) {
            report.push_back("跳过 " + rel + "：路径不在通达信目录之内");
            continue;
        }
        std::string src = joinPath({source, rel});
        auto srcInfo = platform::lookUp(src);
        if (!srcInfo) {
            report.push_back("跳过 " + rel + "：来源不存在");
            continue;
        }
        std::string dst = joinPath({target, rel});
        if (auto dstInfo = platform::lookUp(dst)) {
            std::string arc = joinPath({archive.value(), rel});
            if (!platform::makeFolders(parentPath(arc), 0755)) {
                report.push_back("跳过 " + rel + "：无法创建存档目录");
                continue;
            }
            if (auto kept = copyEither(dst, arc, dstInfo.value().isFolder, options); !kept) {
                report.push_back("跳过 " + rel + "：存档失败 " + kept.error());
                continue;
            }
            // Whatever cannot be removed stays; the copy below merges into it.
            (void)platform::removeTree(dst);
        }
        if (!platform::makeFolders(parentPath(dst), 0755)) {
            report.push_back("跳过 " + rel + "：无法创建目标目录");
            continue;
        }
        if (auto copied = copyEither(src, dst, srcInfo.value().isFolder, options); !copied) {
            report.push_back("恢复失败 " + rel + "：" + copied.error());
            continue;
        }
        report.push_back("已恢复 " + rel);
        ++restored;
    }
    if (options.progress) progress.finish();

    if (restored == 0) {
        report.push_back("没有成功恢复任何内容。");
    } else {
        report.push_back("恢复完成，共处理 " + std::to_string(restored) + " 项。");
        if (containsTdxExecutable(target) && services.setUp) services.setUp(target, report);
    }
    std::string text;
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (i) text.push_back('\n');
        text += report[i];
    }
    return text;
}

}  // namespace borvant::backup
