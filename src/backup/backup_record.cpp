#include "backup/backup_record.h"

#include <cstdio>
#include <sstream>

#include "base/path_text.h"
#include "platform/files/file_bytes.h"

namespace borvant::backup {
namespace {

constexpr std::string_view finishedLine = "状态: 完成";
constexpr std::string_view unfinishedLine = "状态: 未完成（备份进行中，或被中断、停止）";
constexpr std::string_view endLine = "结束";

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string escapedRecordField(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", unsigned(static_cast<unsigned char>(c)));
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string unescapedRecordField(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            unsigned value = 0;
            if (std::sscanf(text.substr(i + 1, 2).c_str(), "%2X", &value) == 1) {
                out.push_back(char(value));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string backupRecordText(const BackupRecord& record) {
    std::string text = backupMarkText;
    text += "\r\n";
    text += record.state == BackupRecord::State::finished ? finishedLine : unfinishedLine;
    text += "\r\n文件数: " + std::to_string(record.files.size()) + "\r\n";
    text += "以下每行: 文件、字节数、SHA-256、相对路径；或 失败、相对路径、原因。\r\n";
    for (const auto& file : record.files)
        text += "文件\t" + std::to_string(file.size) + "\t" + file.sha256 + "\t" +
                escapedRecordField(file.path) + "\r\n";
    for (const auto& failure : record.failures)
        text += "失败\t" + escapedRecordField(failure.path) + "\t" +
                escapedRecordField(failure.reason) + "\r\n";
    text += std::string(endLine) + "\r\n";
    return text;
}

std::optional<BackupRecord> parseBackupRecord(const std::string& text) {
    if (!text.starts_with(std::string_view(backupMarkText).substr(0, 20))) return std::nullopt;
    BackupRecord record;
    record.state = BackupRecord::State::earlierVersion;
    bool saysFinished = false, ended = false, hasState = false;
    std::size_t count = 0;
    bool counted = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == finishedLine) saysFinished = hasState = true;
        else if (line.starts_with("状态: ")) hasState = true;
        else if (line.starts_with("文件数: ")) {
            count = std::strtoull(line.c_str() + std::string_view("文件数: ").size(), nullptr, 10);
            counted = true;
        } else if (line == endLine) ended = true;
        else if (line.starts_with("文件\t")) {
            auto fields = fieldsOf(line);
            if (fields.size() != 4) continue;
            record.files.push_back({unescapedRecordField(fields[3]),
                                    std::strtoull(fields[1].c_str(), nullptr, 10), fields[2]});
        } else if (line.starts_with("失败\t")) {
            auto fields = fieldsOf(line);
            if (fields.size() != 3) continue;
            record.failures.push_back({unescapedRecordField(fields[1]), unescapedRecordField(fields[2])});
        }
    }
    if (!hasState) return record;  // the mark of an earlier version
    // Only a whole record that says so is a finished backup.
    bool whole = ended && counted && count == record.files.size();
    record.state = saysFinished && whole ? BackupRecord::State::finished
                                         : BackupRecord::State::unfinished;
    return record;
}

std::optional<BackupRecord> readBackupRecord(const std::string& folder) {
    auto text = platform::readFileBytes(joinPath({folder, backupMarkName}));
    if (!text) return std::nullopt;
    auto record = parseBackupRecord(text.value());
    // A mark this program cannot read is still a mark: the backup is not known to be whole.
    if (!record) return BackupRecord{};
    return record;
}

Result<void> writeBackupRecord(const std::string& folder, const BackupRecord& record) {
    return platform::replaceFileBytes(joinPath({folder, backupMarkName}), backupRecordText(record));
}

std::string recordFormOf(const std::string& rel) {
    std::string form = rel;
    for (char& c : form)
        if (c == '\\') c = '/';
    while (!form.empty() && form.back() == '/') form.pop_back();
    return form;
}

}  // namespace borvant::backup
