#include "platform/files/files.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "base/utf16_win.h"
#include "platform/files/content_hash.h"
#include "platform/files/wide_path_win.h"

namespace borvant::platform {
namespace {

// Closes a handle when it goes out of scope; errors of closing are ignored.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void close() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

// A folder path that FindFirstFileW takes for listing: the folder joined with "*".
std::wstring listingPattern(const std::string& path) {
    std::wstring wide = widePath(path);
    if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/') wide.push_back(L'\\');
    wide.push_back(L'*');
    return wide;
}

bool isFolderAttributes(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The buffer of one read, as large as the file up to 1 MiB. It belongs to the call, never to
// the thread: with MinGW a thread_local object's storage is freed before its destructor runs
// at thread exit, so a thread_local vector freed whatever another thread had just been given
// in its place (heap corruption when a copying thread ends while another one works).
struct ReadBuffer {
    explicit ReadBuffer(HANDLE in) {
        LARGE_INTEGER length{};
        if (GetFileSizeEx(in, &length) && length.QuadPart < size)
            size = DWORD(std::max<LONGLONG>(length.QuadPart, 1));
        bytes = std::make_unique_for_overwrite<char[]>(size);
    }
    DWORD size = 1 << 20;
    std::unique_ptr<char[]> bytes;
};

Result<void> streamContent(HANDLE in, HANDLE out, const std::string& src, const std::string& dst,
                           const BytesCopied& onBytes, ContentHash* hash = nullptr) {
    ReadBuffer buffer(in);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.bytes.get(), buffer.size, &got, nullptr))
            return systemError("read", src, GetLastError());
        if (got == 0) return {};
        if (hash) hash->add(buffer.bytes.get(), got);
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!WriteFile(out, buffer.bytes.get() + done, got - done, &put, nullptr))
                return systemError("write", dst, GetLastError());
            done += put;
        }
        if (onBytes) onBytes(got);
    }
}

HANDLE openForWriting(const std::wstring& path, DWORD disposition) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens src for reading when it is a file on a disk; a pipe, console or other device is
// refused, since reading one could wait for ever.
Result<HANDLE> openSource(const std::string& src) {
    HANDLE in = CreateFileW(widePath(src).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return systemError("open", src, GetLastError());
    if (GetFileType(in) != FILE_TYPE_DISK) {
        CloseHandle(in);
        return fail("open " + src + ": 不是普通文件（管道、设备或套接字），不复制");
    }
    return in;
}

// The final path of an open file or folder, without the "\\?\" prefix.
Result<std::string> finalPathOf(HANDLE handle, const std::string& path) {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= buffer.size()) return systemError("realpath", path, GetLastError());
    std::wstring resolved(buffer.data(), n);
    if (resolved.starts_with(L"\\\\?\\UNC\\")) resolved = L"\\\\" + resolved.substr(8);
    else if (resolved.starts_with(L"\\\\?\\")) resolved = resolved.substr(4);
    return narrow(resolved);
}

// The file an existing symbolic link leads to, so that writing replaces that file and the
// link stays; any other path as it is.
std::string throughLinks(const std::string& path) {
    std::wstring wide = widePath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return path;
    auto resolved = resolvedPath(path);
    return resolved ? resolved.value() : path;
}

// When dst cannot be replaced by renaming (another program keeps it open with sharing),
// its content is written over in place from the complete local copy.
Result<void> overwriteInPlace(const std::wstring& temporary, HANDLE target, const std::string& dst) {
    LARGE_INTEGER zero{};
    Handle source(CreateFileW(temporary.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source.valid()) return systemError("open", narrow(temporary), GetLastError());
    if (!SetFilePointerEx(target, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(target))
        return systemError("truncate", dst, GetLastError());
    return streamContent(source.h, target, narrow(temporary), dst, {});
}

}  // namespace

Result<PathInfo> lookUp(const std::string& path) {
    std::wstring wide = widePath(path);
    // FILE_FLAG_BACKUP_SEMANTICS opens folders too; links are followed.
    Handle h(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return systemError("stat", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(h.h, &data)) return systemError("stat", path, GetLastError());
    PathInfo info;
    info.isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    info.mode = 0755;
    info.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.volume = data.dwVolumeSerialNumber;
    info.index = (std::uint64_t(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    return info;
}

bool anythingAt(const std::string& path) {
    return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::vector<FolderEntry>> listFolder(const std::string& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(listingPattern(path).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // An empty drive root lists nothing at all; that is an empty folder, not an error.
        if (code == ERROR_FILE_NOT_FOUND && lookUp(path)) return std::vector<FolderEntry>{};
        return systemError("open", path, code);
    }
    std::vector<FolderEntry> entries;
    do {
        std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        bool isFolder = isFolderAttributes(data.dwFileAttributes);
        std::uint64_t size = isFolder ? 0 : (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entries.push_back({narrow(name), isFolder, size});
    } while (FindNextFileW(find, &data));
    DWORD code = GetLastError();
    FindClose(find);
    if (code != ERROR_NO_MORE_FILES) return systemError("readdir", path, code);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

Result<void> makeFolders(const std::string& path, unsigned mode) {
    std::wstring wide = widePath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return systemError("mkdir", path, ERROR_DIRECTORY);
    }
    std::string parent = parentPath(path);
    if (parent != path && parent != "." && !parent.empty()) {
        auto made = makeFolders(parent, mode);
        if (!made) return made;
    }
    if (!CreateDirectoryW(wide.c_str(), nullptr)) {
        DWORD code = GetLastError();
        attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {};
        return systemError("mkdir", path, code);
    }
    return {};
}

Result<bool> makeNewFolder(const std::string& path) {
    if (CreateDirectoryW(widePath(path).c_str(), nullptr)) return true;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
    return systemError("mkdir", path, code);
}

Result<void> removeTree(const std::string& path) {
    std::wstring wide = widePath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
        return systemError("remove", path, code);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (DeleteFileW(wide.c_str())) return {};
        DWORD code = GetLastError();
        // A read-only file is removed too, as removing "everything below" promises.
        if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
            SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
            if (DeleteFileW(wide.c_str())) return {};
            code = GetLastError();
            SetFileAttributesW(wide.c_str(), attributes);
        }
        return systemError("remove", path, code);
    }
    Result<void> first;
    // A junction or folder link is removed as a link; what it points to is left alone.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        auto entries = listFolder(path);
        if (!entries) return entries.failure();
        for (const auto& entry : entries.value()) {
            auto removed = removeTree(joinPath({path, entry.name}));
            if (!removed && first.ok()) first = removed;
        }
    }
    if (!RemoveDirectoryW(wide.c_str()) && first.ok())
        first = systemError("remove", path, GetLastError());
    return first;
}

Result<void> copyFileContent(const std::string& src, const std::string& dstOrLink,
                             const BytesCopied& onBytes, CopiedContent* copied) {
    auto opened = openSource(src);
    if (!opened) return opened.failure();
    Handle in(opened.value());
    const std::string dst = throughLinks(dstOrLink);

    // Opening an existing dst for writing first is the check that it may be written at all: a
    // read-only file or one that a running program holds without sharing fails here, unchanged.
    std::wstring wideDst = widePath(dst);
    Handle target(INVALID_HANDLE_VALUE);
    if (GetFileAttributesW(wideDst.c_str()) != INVALID_FILE_ATTRIBUTES) {
        target.h = openForWriting(wideDst, OPEN_EXISTING);
        if (!target.valid()) return systemError("open", dst, GetLastError());
    }

    std::wstring temporary = widePath(temporaryBeside(dst));
    Handle out(openForWriting(temporary, CREATE_NEW));
    if (!out.valid()) return systemError("open", narrow(temporary), GetLastError());
    ContentHash hash;
    auto streamed = streamContent(in.h, out.h, src, dst, onBytes, copied ? &hash : nullptr);
    LARGE_INTEGER size{};
    GetFileSizeEx(out.h, &size);
    out.close();
    if (streamed) {
        bool existed = target.valid();
        target.close();  // the rename needs dst closed by us
        if (!MoveFileExW(temporary.c_str(), wideDst.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            DWORD code = GetLastError();
            // Another program keeps dst open with sharing: its content is written over in place.
            if (existed) target.h = openForWriting(wideDst, OPEN_EXISTING);
            if (!target.valid()) streamed = systemError("rename", dst, existed ? GetLastError() : code);
            else streamed = overwriteInPlace(temporary, target.h, dst);
        }
    }
    DeleteFileW(temporary.c_str());
    if (!streamed) return streamed;
    if (copied) {
        copied->size = std::uint64_t(size.QuadPart);
        copied->sha256 = hash.hex();
    }
    return {};
}

Result<CopiedContent> hashFileContent(const std::string& path, const BytesCopied& onBytes) {
    auto opened = openSource(path);
    if (!opened) return opened.failure();
    Handle in(opened.value());
    ContentHash hash;
    CopiedContent content;
    ReadBuffer buffer(in.h);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.h, buffer.bytes.get(), buffer.size, &got, nullptr))
            return systemError("read", path, GetLastError());
        if (got == 0) break;
        hash.add(buffer.bytes.get(), got);
        content.size += got;
        if (onBytes) onBytes(got);
    }
    content.sha256 = hash.hex();
    return content;
}

Result<void> moveWithoutReplacing(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED the move is a rename: it never copies across volumes.
    if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), 0))
        return systemError("rename", to, GetLastError());
    return {};
}

Result<bool> copyToNewFile(const std::string& src, const std::string& dst) {
    auto opened = openSource(src);
    if (!opened) return opened.failure();
    Handle in(opened.value());
    std::wstring wideDst = widePath(dst);
    if (GetFileAttributesW(wideDst.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    std::wstring temporary = widePath(temporaryBeside(dst));
    Handle out(openForWriting(temporary, CREATE_NEW));
    if (!out.valid()) return systemError("open", narrow(temporary), GetLastError());
    auto streamed = streamContent(in.h, out.h, src, dst, {});
    out.close();
    Result<bool> placed = false;
    if (!streamed) {
        placed = streamed.failure();
    } else if (MoveFileExW(temporary.c_str(), wideDst.c_str(), 0)) {  // never replaces
        placed = true;
    } else {
        DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
            placed = systemError("rename", dst, code);
    }
    if (!placed || !placed.value()) DeleteFileW(temporary.c_str());
    return placed;
}

Result<std::string> resolvedPath(const std::string& path) {
    Handle h(CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return systemError("realpath", path, GetLastError());
    return finalPathOf(h.h, path);
}

Result<std::string> absolutePath(const std::string& path) {
    std::wstring wide = widen(path);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return systemError("abs", path, GetLastError());
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0) return systemError("abs", path, GetLastError());
    full.resize(n);
    return cleanPath(narrow(full));
}

}  // namespace borvant::platform
