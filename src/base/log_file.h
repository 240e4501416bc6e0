#pragma once
// The log file's system side: where it lives and one append per line, opened and closed each
// time, so that a crash loses at most the line being written and another copy of the program
// (or the log's rotation) never finds it held open.
#include <cstdint>
#include <string>
#include <string_view>

namespace borvant {

std::string defaultLogFilePath();

// Appends the line in one write, making the file and its folder when missing. The file's size
// afterwards; nothing was written when it is 0.
std::uint64_t appendToFile(const std::string& path, std::string_view line);

// Moves the file to `to`, replacing what is there.
void replaceWith(const std::string& from, const std::string& to);

}  // namespace borvant
