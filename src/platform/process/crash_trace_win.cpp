#include "platform/process/crash_trace.h"

#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>

#include "base/log.h"
#include "base/path_text.h"
#include "base/utf16_win.h"

namespace borvant::platform {

namespace {

// The log file's folder with a trailing separator, worked out at installation; empty when the
// system names no log folder (then only the log line on standard error remains).
std::wstring dumpFolder;
std::atomic<bool> crashing{false};

struct CrashRequest {
    EXCEPTION_POINTERS* exception;
    DWORD threadId;
};

// Makes each missing folder of `folder` (which ends in a separator), parents first.
void makeDumpFolder(const std::wstring& folder) {
    wchar_t partial[MAX_PATH * 2];
    if (folder.size() >= std::size(partial)) return;
    for (size_t i = 3; i < folder.size(); ++i) {
        if (folder[i] != L'\\') continue;
        wmemcpy(partial, folder.c_str(), i);
        partial[i] = L'\0';
        CreateDirectoryW(partial, nullptr);
    }
}

// "Borvant.exe+0x1a2b3": the module and the offset from where it was loaded, which with the
// image base of the matching .debug file names the source line (addr2line).
std::string placeOf(const void* address) {
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH] = {};
    char text[MAX_PATH * 3 + 32];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module) &&
        GetModuleFileNameW(module, name, MAX_PATH)) {
        std::string file = narrow(name);
        std::snprintf(text, sizeof text, "%s+0x%llx", baseName(file, PathStyle::Windows).c_str(),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) -
                                                      reinterpret_cast<uintptr_t>(module)));
    } else {
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    }
    return text;
}

// Writes the dump and the log line. Runs on a thread of its own: the crashed thread may have
// no stack left (a stack overflow) and must not be the one walking it.
DWORD WINAPI writeCrashTrace(void* parameter) {
    auto* request = static_cast<CrashRequest*>(parameter);
    const EXCEPTION_RECORD& record = *request->exception->ExceptionRecord;
    char line[1024];
    std::snprintf(line, sizeof line, "Crash: exception 0x%08lX at %s, thread %lu", record.ExceptionCode,
                  placeOf(record.ExceptionAddress).c_str(), request->threadId);
    std::string text = line;

    if (!dumpFolder.empty()) {
        makeDumpFolder(dumpFolder);
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t path[MAX_PATH * 2];
        std::swprintf(path, std::size(path), L"%lsborvant-crash-%04u%02u%02u-%02u%02u%02u-%lu.dmp", dumpFolder.c_str(),
                      now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        MINIDUMP_EXCEPTION_INFORMATION where{request->threadId, request->exception, FALSE};
        BOOL written = file != INVALID_HANDLE_VALUE &&
                       MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &where,
                                         nullptr, nullptr);
        DWORD error = written ? 0 : GetLastError();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (written) {
            text += "; minidump: " + narrow(path);
        } else {
            // No half-written dump is left to be mistaken for a whole one.
            if (file != INVALID_HANDLE_VALUE) DeleteFileW(path);
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", error);
            text += std::string("; no minidump (error ") + code + ")";
        }
    }
    logLine(text);
    return 0;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
    // A second thread that crashes meanwhile waits: the first one ends the process.
    if (crashing.exchange(true)) Sleep(INFINITE);
    CrashRequest request{exception, GetCurrentThreadId()};
    HANDLE writer = CreateThread(nullptr, 256 * 1024, writeCrashTrace, &request, 0, nullptr);
    if (writer) {
        WaitForSingleObject(writer, 60'000);
        CloseHandle(writer);
    } else {
        writeCrashTrace(&request);
    }
    // The process ends with the exception's code as its status, as without this handler.
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installPlatformCrashHandler() {
    std::string log = logFilePath();
    if (!log.empty()) dumpFolder = widen(parentPath(log, PathStyle::Windows)) + L"\\";
    SetUnhandledExceptionFilter(onUnhandledException);
}

}  // namespace borvant::platform
