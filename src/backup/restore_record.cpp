#include "backup/restore_record.h"

#include <sstream>

#include "base/path_text.h"
#include "platform/files/file_bytes.h"

namespace borvant::backup {
namespace {

constexpr std::string_view heading = "Borvant 恢复记录：“撤销上次恢复”按它放回原来的内容。";

const char* stateText(RestoreRecord::State state) {
    switch (state) {
        case RestoreRecord::State::running: return "进行中";
        case RestoreRecord::State::finished: return "完成";
        case RestoreRecord::State::interrupted: return "被中断";
        case RestoreRecord::State::undone: return "已撤销";
    }
    return "";
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

}  // namespace

std::string restoreRecordText(const RestoreRecord& record) {
    std::string text = std::string(heading) + "\r\n状态: " + stateText(record.state) + "\r\n";
    text += "来源: " + escapedRecordField(record.source) + "\r\n";
    for (const auto& item : record.items) {
        text += std::string("项目\t") + (item.replaced ? "替换" : "新增") + "\t" +
                escapedRecordField(item.rel) + "\r\n";
        for (const auto& file : item.files)
            text += "文件\t" + std::to_string(file.size) + "\t" + file.sha256 + "\t" +
                    escapedRecordField(file.path) + "\r\n";
    }
    text += "结束\r\n";
    return text;
}

std::optional<RestoreRecord> parseRestoreRecord(const std::string& text) {
    if (!text.starts_with(heading)) return std::nullopt;
    RestoreRecord record;
    bool ended = false, stated = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("状态: ")) {
            std::string state = line.substr(std::string_view("状态: ").size());
            for (auto s : {RestoreRecord::State::running, RestoreRecord::State::finished,
                           RestoreRecord::State::interrupted, RestoreRecord::State::undone})
                if (state == stateText(s)) {
                    record.state = s;
                    stated = true;
                }
        } else if (line.starts_with("来源: ")) {
            record.source = unescapedRecordField(line.substr(std::string_view("来源: ").size()));
        } else if (line.starts_with("项目\t")) {
            auto fields = fieldsOf(line);
            if (fields.size() != 3) return std::nullopt;
            record.items.push_back({unescapedRecordField(fields[2]), fields[1] == "替换", {}});
        } else if (line.starts_with("文件\t")) {
            auto fields = fieldsOf(line);
            if (fields.size() != 4 || record.items.empty()) return std::nullopt;
            record.items.back().files.push_back(
                {unescapedRecordField(fields[3]), std::strtoull(fields[1].c_str(), nullptr, 10), fields[2]});
        } else if (line == "结束") {
            ended = true;
        }
    }
    if (!stated || !ended) return std::nullopt;
    return record;
}

std::optional<RestoreRecord> readRestoreRecord(const std::string& archive) {
    auto text = platform::readFileBytes(joinPath({archive, restoreRecordName}));
    if (!text) return std::nullopt;
    return parseRestoreRecord(text.value());
}

Result<void> writeRestoreRecord(const std::string& archive, const RestoreRecord& record) {
    return platform::replaceFileBytes(joinPath({archive, restoreRecordName}), restoreRecordText(record));
}

void markRestoreRecordInterrupted(const std::string& archive) {
    auto record = readRestoreRecord(archive);
    if (!record || record->state != RestoreRecord::State::running) return;
    record->state = RestoreRecord::State::interrupted;
    (void)writeRestoreRecord(archive, *record);
}

}  // namespace borvant::backup
