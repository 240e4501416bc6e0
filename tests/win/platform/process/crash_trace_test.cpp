// A real process that crashes on purpose leaves a minidump beside the log file and a log line
// that names it; the dump is one a debugger reads (its header and its exception stream).
#include <gtest/gtest.h>

#include <windows.h>

#include <dbghelp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Runs the probe with LOCALAPPDATA at `local`; its exit status.
DWORD runProbe(const std::string& how, const fs::path& local) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.wstring().c_str());
    std::wstring command = L"\"" + fs::path(CRASH_PROBE).wstring() + L"\" " + fs::path(how).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    DWORD status = 0xFFFFFFFF;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 60'000);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return status;
}

// The exception code recorded in a minidump's exception stream, or 0 when it has none.
DWORD exceptionCodeIn(const std::string& dump) {
    if (dump.size() < sizeof(MINIDUMP_HEADER)) return 0;
    MINIDUMP_HEADER header;
    std::memcpy(&header, dump.data(), sizeof header);
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry;
        size_t at = header.StreamDirectoryRva + i * sizeof entry;
        if (at + sizeof entry > dump.size()) return 0;
        std::memcpy(&entry, dump.data() + at, sizeof entry);
        if (entry.StreamType != ExceptionStream) continue;
        MINIDUMP_EXCEPTION_STREAM stream;
        if (entry.Location.Rva + sizeof stream > dump.size()) return 0;
        std::memcpy(&stream, dump.data() + entry.Location.Rva, sizeof stream);
        return stream.ExceptionRecord.ExceptionCode;
    }
    return 0;
}

struct Crash {
    const char* how;
    DWORD code;
    const char* lineBefore;  // a log line that must come before the crash line, or ""
};

TEST(CrashTrace, AnUnhandledExceptionWritesAMinidumpBesideTheLogAndALineNamingIt) {
    const Crash crashes[] = {
        {"null", EXCEPTION_ACCESS_VIOLATION, ""},
        {"throw", EXCEPTION_ILLEGAL_INSTRUCTION, "Crash: uncaught exception: the probe's task failed"},
        {"overflow", EXCEPTION_STACK_OVERFLOW, ""},
    };
    for (const Crash& crash : crashes) {
        SCOPED_TRACE(crash.how);
        testing_support::TempFolder folder;
        const fs::path& local = folder.path();
        EXPECT_EQ(runProbe(crash.how, local), crash.code);

        // The log folder did not exist: the handler made it, and the dump lies in it.
        fs::path logs = local / "borvant" / "logs";
        std::vector<std::string> log = linesOf(logs / "borvant.log");
        ASSERT_FALSE(log.empty());
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", crash.code);
        std::regex crashLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Crash: exception )" + std::string(code) +
                             R"( at crash_probe\.exe\+0x[0-9a-f]+, thread \d+; minidump: (.+\\borvant-crash-\d{8}-\d{6}-\d+\.dmp))");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(log.back(), match, crashLine)) << log.back();
        if (*crash.lineBefore) {
            ASSERT_EQ(log.size(), 2u);
            EXPECT_NE(log[0].find(crash.lineBefore), std::string::npos) << log[0];
        } else {
            EXPECT_EQ(log.size(), 1u);
        }

        fs::path dump = match[1].str();
        EXPECT_TRUE(fs::equivalent(dump.parent_path(), logs)) << dump;
        std::string bytes = contentOf(dump);
        EXPECT_EQ(bytes.substr(0, 4), "MDMP");
        EXPECT_EQ(exceptionCodeIn(bytes), crash.code);
    }
}

}  // namespace
}  // namespace borvant
